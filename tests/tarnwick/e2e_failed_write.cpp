// One write that fails in an output file, once, with every write before and
// after it going through (fail_write.cpp): the run must still say the file
// could not be written and end with status 1.  A full
// device (e2e_errors.cpp) fails every write to the end; this is the failure
// that only the stream's error state remembers.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"
#include "fail_write.h"

namespace {

using namespace tarnwick_e2e;

struct Case {
  const char* file;
  int at;  // the write that fails
  const char* error;
};

TEST(FailedWrite, OnceInAFileIsReportedWithStatus1) {
  const fs::path deck = fs::path(TARNWICK_EXAMPLES) / kDeck;
  const Outcome complete = run_deck(read_file(deck));
  ASSERT_EQ(complete.status, 0);
  const Case cases[] = {
      {kReport, 1, "EIO"},
      {kReport, 18, "ENOSPC"},  // halfway through, one write per section
      {kUnified, 1, "EIO"},     // the unified data go out in one write
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.file) + " write " + std::to_string(c.at) + " " + c.error;
    SCOPED_TRACE(name);
    const fs::path dir = scratch_dir(name);
    fs::copy_file(deck, dir / kDeck);
    const FailedWriteRun run = run_with_failing_write(
        "sh -c \"cd '" + dir.string() + "' && exec '" TARNWICK_BINARY "'\" > '" + dir.string() + "/stdout.txt' 2>&1",
        {c.file, c.at, c.error}, dir.string() + ".writes");
    ASSERT_EQ(run.seen.failed, c.at) << "the chosen write was never made, or the file never closed";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(dir / "stdout.txt"), std::string("\n Error:- main() - could not write ") + c.file + " \n");
    if (std::string(c.file) == kReport) {
      EXPECT_GT(run.seen.writes, c.at) << "no write followed the failed one";
      EXPECT_EQ(read_file(dir / kUnified), "");  // after any error
    } else {
      EXPECT_EQ(read_file(dir / kReport), complete.report);  // every section was written
    }
  }
}

}  // namespace
