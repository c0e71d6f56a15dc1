// A write of the picture that fails once part-way (fail_write.cpp): one line
// on standard error naming the picture, status 2, and no picture: an
// earlier one under the name stays as it was and no temporary file is left.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"
#include "fail_write.h"

namespace {

using namespace flowplot_test;

TEST(FailedWrite, OfThePictureLeavesTheEarlierOneAndEndsWithStatus2) {
  const struct {
    const char* example;
    int at;
    const char* error;
  } cases[] = {{"tarnwick", 2, "EIO"}, {"oxmere", 5, "ENOSPC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example);
    const Example* example = nullptr;
    for (const Example& e : kExamples)
      if (std::string(e.name) == c.example) example = &e;
    ASSERT_NE(example, nullptr);
    const fs::path dir = run_example(*example, std::string(c.example) + "/run");
    const fs::path pictures = dir.parent_path() / "pictures";
    fs::create_directories(pictures);
    const fs::path target = pictures / "picture.svg";
    flow_test::write_file(target, "an earlier picture");
    const std::string log = (dir.parent_path() / "flowplot").string();
    const flow_test::FailedWriteRun run = flow_test::run_with_failing_write(
        "'" FLOWPLOT_BINARY "' '" + dir.string() + "' -o '" + target.string() + "' > '" + log +
            ".out' 2> '" + log + ".err'",
        // Writes of 4 KiB at most: the picture, put out in one call, takes
        // several.
        {"picture.svg", c.at, c.error, 4096, 1}, log + ".writes");
    ASSERT_EQ(run.seen.failed, c.at) << "the chosen write was never made, or the file never closed";
    EXPECT_EQ(run.status, 2);
    const std::string err = read_text(log + ".err");
    EXPECT_EQ(read_text(log + ".out"), "");
    EXPECT_EQ(occurrences(err, "\n"), 1u) << err;
    EXPECT_EQ(err.rfind("flowplot: " + target.string() + ": cannot be written", 0), 0u) << err;
    EXPECT_EQ(listing(pictures), std::vector<std::string>{"picture.svg"});
    EXPECT_EQ(read_text(target), "an earlier picture");
  }
}

}  // namespace
