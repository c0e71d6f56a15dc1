// Runs a real program binary in a scratch directory of its own, on a deck
// given as bytes, and collects its exit status, its standard output and
// both output files.  Each test target defines SCRATCH_ROOT, the folder the
// scratch directories go in.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace flow_test {

namespace fs = std::filesystem;

// One program: its binary and the names of its three files.
struct Program {
  const char* binary;
  const char* deck;
  const char* report;
  const char* unified;
};

struct Outcome {
  int status = -1;
  std::string out;  // standard output
  std::string report;
  std::string unified;
};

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
  fs::path dir = fs::path(SCRATCH_ROOT) / (std::string(info->test_suite_name()) + "." + info->name());
  if (!part.empty()) dir /= part;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline Outcome run_in(const Program& program, const fs::path& dir) {
  const std::string command =
      "cd '" + dir.string() + "' && '" + program.binary + "' > stdout.txt 2>&1";
  const int raw = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(dir / "stdout.txt");
  run.report = read_file(dir / program.report);
  run.unified = read_file(dir / program.unified);
  return run;
}

inline Outcome run_deck(const Program& program, const std::string& deck,
                        const std::string& part = "") {
  const fs::path dir = scratch_dir(part);
  write_file(dir / program.deck, deck);
  return run_in(program, dir);
}

}  // namespace flow_test
