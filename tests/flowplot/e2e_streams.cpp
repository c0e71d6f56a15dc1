// A run's file that is not a regular file -- a FIFO nobody writes, or a
// link to /dev/zero, an endless stream -- at the deck's, the report's or
// the unified data file's name: flowplot refuses it at once, with one line
// naming it and status 2, and draws nothing; it never waits on the FIFO nor
// reads the stream.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "e2e_support.h"

namespace {

using namespace flowplot_test;

TEST(Streams, AtARunsFileNameAreRefusedAtOnce) {
  for (const char* kind : {"fifo", "/dev/zero"}) {
    for (const char* name :
         {kTarnwickProgram.deck, kTarnwickProgram.report, kTarnwickProgram.unified}) {
      const std::string what = std::string(kind) + " at " + name;
      SCOPED_TRACE(what);
      const fs::path dir = run_example(
          kExamples[0], std::string(kind == std::string("fifo") ? "fifo " : "zero ") + name);
      fs::remove(dir / name);
      if (kind == std::string("fifo")) {
        ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
      } else {
        fs::create_symlink(kind, dir / name);
      }
      const fs::path target = dir / "picture.svg";
      const fs::path err = dir.string() + ".err";
      // The limit only ends a flowplot that would wait or read for ever.
      const int raw = std::system(("timeout 60 '" FLOWPLOT_BINARY "' '" + dir.string() + "' -o '" +
                                   target.string() + "' > /dev/null 2> '" + err.string() + "'")
                                      .c_str());
      ASSERT_TRUE(WIFEXITED(raw));
      EXPECT_EQ(WEXITSTATUS(raw), 2);
      EXPECT_EQ(read_text(err),
                "flowplot: " + (dir / name).string() + ": cannot be read: not a regular file\n");
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

}  // namespace
