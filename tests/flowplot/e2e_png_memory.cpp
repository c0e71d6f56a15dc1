// flowplot -o x.png under an address-space limit (ulimit -v), from the
// lowest at which flowplot starts up to one at which the image is drawn:
// at every limit it either writes the PNG or ends with status 2 and one
// line naming the picture, never dies by a signal in the image or font
// library, and never leaves a file behind.  Not under the sanitizers,
// which need far more address space than these limits leave.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "skip.h"

namespace {

using namespace flowplot_test;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

struct Limited {
  int raw = -1;  // as from wait()
  std::string out, err;
};

Limited run_limited(long kib, const std::string& args, const fs::path& logs) {
  const std::string command = "ulimit -v " + std::to_string(kib) +
                              " && exec '" FLOWPLOT_BINARY "' " + args + " > '" + logs.string() +
                              ".out' 2> '" + logs.string() + ".err'";
  Limited run;
  run.raw = std::system(command.c_str());
  run.out = read_text(logs.string() + ".out");
  run.err = read_text(logs.string() + ".err");
  return run;
}

TEST(PngMemory, ShortMemoryEndsWithOneLineAndStatus2OrThePicture) {
#ifndef FLOWPLOT_HAVE_PNG
  SKIP_OUTSIDE_CI("flowplot was built without librsvg and cairo");
#endif
  const fs::path dir = run_example(kExamples[0], "run");
  const fs::path pictures = flow_test::scratch_dir("pictures");
  const fs::path target = pictures / "picture.png";
  const fs::path logs = pictures.parent_path() / "flowplot";
  const std::string args = "'" + dir.string() + "' -o '" + target.string() + "'";
  // The lowest limit, in steps of 10 MB, at which flowplot starts at all
  // (below it the loader cannot map its libraries).
  long lowest = 10000;
  while (lowest < 1000000 && run_limited(lowest, "--version", logs).raw != 0) lowest += 10000;
  ASSERT_LT(lowest, 1000000);
  int refused = 0, drawn = 0;
  for (long kib = lowest; kib < lowest + 400000 && drawn == 0; kib += 5000) {
    const std::string what = "ulimit -v " + std::to_string(kib);
    fs::remove(target);
    const Limited run = run_limited(kib, args, logs);
    ASSERT_TRUE(WIFEXITED(run.raw)) << what << ": ended by signal " << WTERMSIG(run.raw);
    const int status = WEXITSTATUS(run.raw);
    if (status == 0) {
      ++drawn;
      EXPECT_EQ(run.out, target.string() + "\n") << what;
      EXPECT_EQ(read_text(target).substr(0, 8), "\x89PNG\r\n\x1a\n") << what;
      EXPECT_EQ(listing(pictures), std::vector<std::string>{"picture.png"}) << what;
    } else {
      ++refused;
      EXPECT_EQ(status, 2) << what << ": " << run.err;
      EXPECT_EQ(occurrences(run.err, "\n"), 1u) << what << ": " << run.err;
      EXPECT_EQ(run.err.rfind("flowplot: ", 0), 0u) << what << ": " << run.err;
      EXPECT_TRUE(listing(pictures).empty()) << what;
    }
  }
  EXPECT_GT(refused, 0) << "no limit was short enough to refuse the picture";
  EXPECT_EQ(drawn, 1) << "no limit up to " << lowest + 400000 << " KiB was enough to draw it";
}

#endif

}  // namespace
