// One write that fails in the middle of an output file, once, with every
// write before and after it going through (fail_write.cpp): the run must
// still say the file could not be written and end with status 2.  A full
// device (e2e_errors.cpp) fails every write to the end, so the flush at the
// close sees it too; a single failed write is seen only by the stream's
// error state.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"
#include "fail_write.h"

namespace {

using namespace oxmere_e2e;

struct Case {
  const char* file;
  int at;  // the write that fails; writes follow it
  const char* error;
};

TEST(FailedWrite, OnceInTheMiddleOfAFileIsReportedWithStatus2) {
  const fs::path deck = fs::path(OXMERE_EXAMPLES) / "oxmere" / kDeck;
  const Case cases[] = {
      {kUnified, 2, "EIO"},
      {kUnified, 1, "ENOSPC"},
      {kReport, 2, "EIO"},
      {kReport, 3, "ENOSPC"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.file) + " write " + std::to_string(c.at) + " " + c.error;
    SCOPED_TRACE(name);
    const fs::path dir = scratch_dir(name);
    fs::copy_file(deck, dir / kDeck);
    const FailedWriteRun run = run_with_failing_write(
        "sh -c \"cd '" + dir.string() + "' && exec '" OXMERE_BINARY "'\" > '" + dir.string() + "/stdout.txt' 2>&1",
        {c.file, c.at, c.error}, dir.string() + ".writes");
    ASSERT_EQ(run.seen.failed, c.at) << "the chosen write was never made, or the file never closed";
    ASSERT_GT(run.seen.writes, c.at) << "no write followed the failed one";
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(read_file(dir / "stdout.txt"), std::string("\n Error:- main() - could not write ") + c.file + " \n");
    // The unified data are written only once the report is out.
    if (std::string(c.file) == kReport) {
      EXPECT_EQ(read_file(dir / kUnified), "");
    }
  }
}

}  // namespace
