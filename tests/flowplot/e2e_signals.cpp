// A signal while flowplot writes its picture, on a filesystem without
// unnamed files (fail_write.cpp refuses them), where the new picture has a
// hidden name of its own from its first byte: flowplot ends by the signal
// and the folder holds the earlier picture, or -- where the signal came
// while the picture was being renamed into place, which it waits for --
// the whole new one; never the hidden file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "wave_deck.h"

namespace {

using namespace flowplot_test;

pid_t start_flowplot(const fs::path& run, const fs::path& target) {
  const pid_t child = fork();
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    setenv("LD_PRELOAD", FAIL_WRITE_LIBRARY, 1);
    setenv("FLOW_FAIL_WRITE_NO_TMPFILE", "1", 1);
    execl(FLOWPLOT_BINARY, FLOWPLOT_BINARY, run.c_str(), "-o", target.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

bool hidden_file_in(const fs::path& dir) {
  for (const std::string& name : listing(dir))
    if (name[0] == '.') return true;
  return false;
}

TEST(Signals, DuringThePicturesWriteLeaveNoTemporaryFile) {
  const fs::path run = flow_test::scratch_dir("run");
  // Its page is a few megabytes: the write lasts long enough to interrupt.
  flow_test::write_file(run / kTarnwickProgram.deck, tarnwick_wave_deck(20000));
  ASSERT_EQ(flow_test::run_in(kTarnwickProgram, run).status, 0);
  fs::remove(run / "stdout.txt");
  const fs::path pictures = flow_test::scratch_dir("pictures");
  const fs::path target = pictures / "picture.html";
  ASSERT_EQ(run_flowplot({run.string(), "-o", target.string()}).status, 0);
  const std::string whole_new = read_text(target);
  const std::string earlier = "an earlier picture";
  int interrupted = 0;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string what = "signal " + std::to_string(signal_number);
    flow_test::write_file(target, earlier);
    const pid_t child = start_flowplot(run, target);
    int raw = 0;
    bool seen = false, ended = false;
    for (int i = 0; i < 200000 && !seen && !ended; ++i) {
      seen = hidden_file_in(pictures);
      ended = !seen && waitpid(child, &raw, WNOHANG) == child;
    }
    ASSERT_FALSE(ended) << what << ": flowplot ended before its new file was seen";
    ASSERT_TRUE(seen) << what;
    kill(child, signal_number);
    while (waitpid(child, &raw, 0) < 0) {
    }
    const std::string now = read_text(target);
    if (WIFSIGNALED(raw)) {
      ++interrupted;
      EXPECT_EQ(WTERMSIG(raw), signal_number) << what;
      EXPECT_TRUE(now == earlier || now == whole_new) << what;
    } else {
      EXPECT_EQ(WEXITSTATUS(raw), 0) << what;
      EXPECT_TRUE(now == whole_new) << what;
    }
    EXPECT_EQ(listing(pictures), std::vector<std::string>{"picture.html"}) << what;
  }
  EXPECT_GT(interrupted, 0);
}

}  // namespace
