// Which lanes the batched Bezier evaluation runs where nothing is forced:
// the widest this processor has, so that the vector code really runs
// where it can.  Every path gives the same bits (unit_bezier_batch.cpp),
// so only asking which one was chosen tells a dispatch that always falls
// back to plain double arithmetic from a working one.
#include <gtest/gtest.h>

#include <string>

#include "lane_widths.h"
#include "stages.h"

namespace {

using oxmere::Lanes;

// Doubles a vector register holds on the path; a path wider than those
// listed here counts as wider.
int width(Lanes lanes) {
  if (lanes == Lanes::portable) return 1;
  if (lanes == Lanes::sse2) return 2;
  if (lanes == Lanes::avx2) return 4;
  return 8;
}

TEST(Lanes, TheWidestTheProcessorHasIsChosen) {
  const Lanes chosen = oxmere::lanes_selected();
  EXPECT_NE(chosen, Lanes::automatic);
  EXPECT_TRUE(oxmere::lanes_available(chosen));
  EXPECT_TRUE(oxmere::lanes_available(Lanes::portable));
#if defined(__x86_64__)
  // What the processor reports, asked here rather than of the code tested.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool sse2 = __builtin_cpu_supports("sse2");  // every x86-64 processor
  EXPECT_EQ(oxmere::lanes_available(Lanes::avx2), avx2);
  EXPECT_EQ(oxmere::lanes_available(Lanes::sse2), sse2);
  const int widest = avx2 ? 4 : sse2 ? 2 : 1;
  EXPECT_GE(width(chosen), widest) << "the processor has "
                                   << (avx2   ? "AVX2"
                                       : sse2 ? "SSE2"
                                              : "neither");
  EXPECT_NE(chosen, Lanes::portable);
#endif
}

class LaneWidth : public ::testing::TestWithParam<Lanes> {};

// Each width is available exactly where the processor reports it, and
// where it has the width nothing narrower runs unforced: a dispatch that
// never took AVX-512 would pass every other test quietly on a processor
// that has it.  A width the processor lacks is reported skipped by name.
TEST_P(LaneWidth, IsAvailableExactlyWhereTheProcessorHasIt) {
  const Lanes lanes = GetParam();
  EXPECT_EQ(oxmere::lanes_available(lanes), lane_widths::processor_has(lanes));
  SKIP_WIDTH_THE_PROCESSOR_LACKS(lanes);
  EXPECT_GE(width(oxmere::lanes_selected()), width(lanes))
      << "chosen: " << lane_widths::test_name(oxmere::lanes_selected());
}

INSTANTIATE_TEST_SUITE_P(Widths, LaneWidth, ::testing::ValuesIn(lane_widths::kForced),
                         [](const ::testing::TestParamInfo<Lanes>& info) {
                           return std::string(lane_widths::test_name(info.param));
                         });

}  // namespace
