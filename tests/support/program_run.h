// Runs a real program binary in a scratch directory of its own, on a deck
// given as bytes, and collects its exit status, its standard output and
// both output files.  Each test target defines SCRATCH_ROOT, the folder the
// scratch directories go in.
//
// run_command runs a binary with arguments in a folder and keeps its
// standard output and standard error apart; standard error can be a
// pseudo-terminal.  Targets that use it link libutil (openpty).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace flow_test {

namespace fs = std::filesystem;

// One program: its binary and the names of its three files.  `preloadable`
// is the same program linked so that a library can be preloaded into it
// (the built programs are static); only runs with a failing write need it.
struct Program {
  const char* binary;
  const char* deck;
  const char* report;
  const char* unified;
  const char* preloadable = nullptr;
};

struct Outcome {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error: nothing, or the program's notes
  std::string report;
  std::string unified;
};

// Standard error of a run without a terminal holds nothing but notes, one
// line each: "<program or folder>: note: ...".
inline bool only_notes(const std::string& err) {
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = err.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = err.substr(at, end - at);
    const std::size_t lead = line.find(": note: ");
    if (lead == std::string::npos || lead == 0 || line.find(' ') < lead) return false;
    at = end + 1;
  }
  return true;
}

// How many times `what` stands in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline std::string read_file(const fs::path& path) {
  // A name made a link to a device (a full disk) is never read back.
  if (fs::is_symlink(path) || !fs::is_regular_file(path)) return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh directory named after the running test, plus an optional part.
inline fs::path scratch_dir(const std::string& part = "") {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir =
      fs::path(SCRATCH_ROOT) / (std::string(info->test_suite_name()) + "." + info->name());
  if (!part.empty()) dir /= part;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Standard error goes beside `dir`, and must hold nothing but notes.
// `prefix` goes before the program in the shell command: a limit
// ("ulimit -f 4 && ") or variables ("LD_PRELOAD=... ").
inline Outcome run_in(const Program& program, const fs::path& dir, const std::string& prefix = "") {
  const fs::path err_path = dir.string() + ".stderr";
  const std::string command = "cd '" + dir.string() + "' && " + prefix + "'" + program.binary +
                              "' > stdout.txt 2> '" + err_path.string() + "'";
  const int raw = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(dir / "stdout.txt");
  run.err = read_file(err_path);
  EXPECT_TRUE(only_notes(run.err)) << run.err;
  run.report = read_file(dir / program.report);
  run.unified = read_file(dir / program.unified);
  return run;
}

#ifdef FAIL_WRITE_LIBRARY
// A run whose write number `n` to a file (counted from 1) fails once with
// ENOSPC, as on a full disk (tests/support/fail_write.cpp).
inline Outcome run_with_failing_write(const Program& program, const fs::path& dir, long n) {
  EXPECT_NE(program.preloadable, nullptr) << program.binary << " has no preloadable copy";
  Program preloadable = program;
  if (program.preloadable != nullptr) preloadable.binary = program.preloadable;
  return run_in(preloadable, dir,
                "LD_PRELOAD='" FAIL_WRITE_LIBRARY "' FLOW_FAIL_WRITE=" + std::to_string(n) +
                    " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" ");
}
#endif

// The names in `dir`, sorted: shows that a run left no other file behind.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline Outcome run_deck(const Program& program, const std::string& deck,
                        const std::string& part = "") {
  const fs::path dir = scratch_dir(part);
  write_file(dir / program.deck, deck);
  return run_in(program, dir);
}

struct Command {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

enum class ErrorStream { Pipe, Terminal };

// Runs `binary args...` with `dir` as its working directory and /dev/null as
// its standard input.  Standard output, and standard error unless it is a
// pseudo-terminal, go to files beside `dir` (never into it), so a test can
// check that nothing was created in `dir`.
inline Command run_command(const std::string& binary, const fs::path& dir,
                           const std::vector<std::string>& args,
                           ErrorStream error_stream = ErrorStream::Pipe) {
  const fs::path out_path = dir.string() + ".stdout";
  const fs::path err_path = dir.string() + ".stderr";
  int master = -1, terminal = -1;
  if (error_stream == ErrorStream::Terminal) {
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return {};
    }
    termios raw{};
    tcgetattr(terminal, &raw);
    cfmakeraw(&raw);  // line ends as written, no echo
    tcsetattr(terminal, TCSANOW, &raw);
  }
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err =
        terminal >= 0 ? terminal : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (master >= 0) close(master);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  Command result;
  if (terminal >= 0) {
    close(terminal);
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        result.err.append(buffer, std::size_t(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO: the child has closed the terminal
      }
    }
    close(master);
  }
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_file(out_path);
  if (terminal < 0) result.err = read_file(err_path);
  std::error_code ignored;
  fs::remove(out_path, ignored);
  fs::remove(err_path, ignored);
  return result;
}

// Every entry under `dir` with its bytes, to show that a run created,
// changed or removed nothing there.
inline std::string listing(const fs::path& dir) {
  std::vector<std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    std::string line = fs::relative(entry.path(), dir).string();
    if (entry.is_regular_file()) line += " = " + read_file(entry.path());
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& line : entries) text += line + "\n";
  return text;
}

}  // namespace flow_test
