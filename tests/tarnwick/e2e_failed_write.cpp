// One write that fails in an output file, once, with every write before and
// after it going through (fail_write.cpp, at most 1 KiB a write, so that a
// file goes out in many): the run must still say the file could not be
// written, and why, and end with status 1.  A full device (e2e_errors.cpp)
// fails every write to the end; this is the failure that only the stream's
// error state remembers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e_support.h"
#include "fail_write.h"

namespace {

using namespace tarnwick_e2e;

struct Case {
  const char* file;
  int unnamed;  // the output's place among the new files a run makes: report 1, unified data 2
  int at;       // the write that fails
  const char* error;
};

// The earlier outputs of a complete run stand in the folder; the run whose
// write fails says which file could not be written and why, ends with
// status 1, and leaves the earlier outputs exactly as they were, with no
// other file beside them.
TEST(FailedWrite, OnceInAFileIsReportedAndTheEarlierOutputsStay) {
  const fs::path deck = fs::path(TARNWICK_EXAMPLES) / kDeck;
  const Case cases[] = {
      {kReport, 1, 1, "EIO"},
      {kReport, 1, 30, "ENOSPC"},  // halfway through the report's 61,478 bytes
      {kUnified, 2, 1, "EIO"},
      {kUnified, 2, 2, "ENOSPC"},  // the second of its 2,332 bytes' three writes
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.file) + " write " + std::to_string(c.at) + " " + c.error;
    SCOPED_TRACE(name);
    const fs::path dir = scratch_dir(name);
    fs::copy_file(deck, dir / kDeck);
    const std::string command = "sh -c \"cd '" + dir.string() +
                                "' && exec '" TARNWICK_PRELOADABLE "'\" > '" + dir.string() +
                                "/stdout.txt' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string report = read_file(dir / kReport), unified = read_file(dir / kUnified);
    ASSERT_NE(unified, "");
    const FailedWriteRun run = run_with_failing_write(
        command, {c.file, c.at, c.error, 1024, c.unnamed}, dir.string() + ".writes");
    ASSERT_EQ(run.seen.failed, c.at) << "the chosen write was never made, or the file never closed";
    EXPECT_EQ(run.status, 1);
    const std::string reason =
        std::string(c.error) == "EIO" ? "Input/output error" : "No space left on device";
    EXPECT_EQ(read_file(dir / "stdout.txt"), std::string("\n Error:- main() - could not write ") +
                                                 c.file + " \n" + c.file + ": " + reason + "\n");
    EXPECT_EQ(read_file(dir / kReport), report);
    EXPECT_EQ(read_file(dir / kUnified), unified);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 4u);  // the deck, stdout.txt and the two earlier outputs
  }
}

}  // namespace
