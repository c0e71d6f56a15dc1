// Runs a program with fail_write.cpp preloaded, so that one chosen write to
// one of its files fails once (see that file).  Targets that use it define
// FAIL_WRITE_LIBRARY, the path of the built library, and SCRATCH_ROOT.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace flow_test {

struct FailWrite {
  std::string name;           // a file whose name contains this
  int at = 1;                 // its write that fails, from 1
  const char* error = "EIO";  // or "ENOSPC"
  long chunk = 0;             // the most one write puts out; 0: no limit
  int unnamed = 0;            // or: the Kth unnamed file the program makes, from 1
  bool fsync = false;         // its fsync fails with `error` too
  long nth = 0;               // and the Nth write to any file fails with ENOSPC (0: none)
  bool no_tmpfile = false;    // unnamed files are refused, as on a filesystem without them
  std::string trace = "";     // a file that gets the program's renames and fsyncs ("": none)
};

// What the library saw of the chosen file.
struct WritesSeen {
  long writes = -1;  // -1: the file was never opened and closed
  long failed = 0;
};

struct FailedWriteRun {
  int status = -1;
  WritesSeen seen;
};

// Runs `command` (a shell command line) with the write failing as asked.
// The sanitizer runtimes want to come first among a program's libraries;
// here the preloaded library does, and is built without them.
inline FailedWriteRun run_with_failing_write(const std::string& command, const FailWrite& fail,
                                             const std::filesystem::path& log) {
  std::filesystem::remove(log);
  const std::string line =
      "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='" +
      std::string(FAIL_WRITE_LIBRARY) + "' FLOW_FAIL_WRITE_NAME='" + fail.name +
      "' FLOW_FAIL_WRITE_AT=" + std::to_string(fail.at) + " FLOW_FAIL_WRITE_ERRNO=" + fail.error +
      " FLOW_FAIL_WRITE_CHUNK=" + std::to_string(fail.chunk) +
      " FLOW_FAIL_WRITE_UNNAMED=" + std::to_string(fail.unnamed) +
      " FLOW_FAIL_WRITE_FSYNC=" + (fail.fsync ? "1" : "0") +
      (fail.nth > 0 ? " FLOW_FAIL_WRITE=" + std::to_string(fail.nth) : "") +
      (fail.no_tmpfile ? " FLOW_FAIL_WRITE_NO_TMPFILE=1" : "") +
      (fail.trace.empty() ? "" : " FLOW_FAIL_WRITE_TRACE='" + fail.trace + "'") +
      " FLOW_FAIL_WRITE_LOG='" + log.string() + "' " + command;
  const int raw = std::system(line.c_str());
  FailedWriteRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(log);
  std::string word;
  if (in >> word >> run.seen.writes >> word >> run.seen.failed) return run;
  run.seen = WritesSeen{};
  return run;
}

}  // namespace flow_test
