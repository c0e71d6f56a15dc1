// Runs the real Tarnwick binary in a scratch directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick_e2e {

namespace fs = std::filesystem;

inline const char* const kDeck = "InputForTarnwickflow.dat";
inline const char* const kReport = "Area_A_overR_Tarnwickflow.dat";
inline const char* const kUnified = "UnifiedData_Tarnwickflow.dat";

inline std::string read_file(const fs::path& path) {
  // Output names made links to devices (a full disk) are not read back.
  if (fs::is_symlink(path)) return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct Outcome {
  int status = -1;
  std::string out;  // standard output
  std::string report;
  std::string unified;
};

// A fresh directory per test, named after it.
inline fs::path scratch_dir() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(SCRATCH_ROOT) / (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline Outcome run_in(const fs::path& dir) {
  const std::string command = "cd '" + dir.string() + "' && '" TARNWICK_BINARY "' > stdout.txt 2>&1";
  const int raw = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(dir / "stdout.txt");
  run.report = read_file(dir / kReport);
  run.unified = read_file(dir / kUnified);
  return run;
}

inline Outcome run_deck(const std::string& deck_text) {
  const fs::path dir = scratch_dir();
  write_file(dir / kDeck, deck_text);
  return run_in(dir);
}

inline Outcome run_fixture(const std::string& name) {
  return run_deck(read_file(fs::path(TARNWICK_FIXTURES) / name));
}

}  // namespace tarnwick_e2e
