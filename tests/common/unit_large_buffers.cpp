// The long per-sample lists keep the values a plain resize or assign would
// give, whatever room they had and whether or not the system gives them
// large pages.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/large_buffers.h"

namespace {

struct GrowCase {
  const char* name;
  std::size_t before, reserved, after;
};

TEST(LargeBuffers, ResizeKeepsWhatWasThereAndZeroesTheRest) {
  const GrowCase cases[] = {
      {"empty to small", 0, 0, 10},
      {"empty to several large pages", 0, 0, 3u << 20},
      {"filled, grown past its room", 1000, 0, 3u << 20},
      {"filled, grown within its room", 1000, 4u << 20, 3u << 20},
      {"shrunk", 5000, 0, 10},
  };
  for (const GrowCase& c : cases) {
    std::vector<float> list;
    list.reserve(c.reserved);
    for (std::size_t i = 0; i < c.before; ++i) list.push_back(float(i) + 0.5f);
    flow::resize_large(list, c.after);
    ASSERT_EQ(list.size(), c.after) << c.name;
    for (std::size_t i = 0; i < c.after; ++i) {
      const float want = i < c.before ? float(i) + 0.5f : 0.0f;
      ASSERT_EQ(list[i], want) << c.name << " at " << i;
    }
  }
}

TEST(LargeBuffers, AssignWidensEachValueExactly) {
  std::vector<float> from(3u << 20);
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = 1.0f / float(i + 1);
  for (std::size_t room : {std::size_t(0), std::size_t(7u << 20)}) {
    std::vector<double> list(5, -1.0);
    list.reserve(room);
    flow::assign_large(list, from.begin(), from.end());
    ASSERT_EQ(list.size(), from.size());
    for (std::size_t i = 0; i < from.size(); ++i) ASSERT_EQ(list[i], double(from[i])) << i;
  }
  std::vector<double> list(5, -1.0);
  flow::assign_large(list, from.begin(), from.begin());
  EXPECT_TRUE(list.empty());
}

// Preparing memory that is not a whole page, or none, is harmless, and
// what was written before stays.
TEST(LargeBuffers, AdviceOverSmallOrMissingRoomIsHarmless) {
  std::vector<char> small(100, 'x');
  flow::prepare_large(small.data(), small.size());
  flow::prepare_large(nullptr, 1u << 22);
  flow::prepare_large(small.data(), 0);
  EXPECT_EQ(std::string(small.begin(), small.end()), std::string(100, 'x'));
}

}  // namespace
