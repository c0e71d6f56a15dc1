// Running the real analysers and flowplot in scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture_text.h"
#include "program_run.h"

namespace flowplot_test {

// Tests tell the two analysers apart by the address of these objects, not by their contents, so an
// Example must point at one of them and never at a copy.
inline const flow_test::Program kTarnwickProgram{TARNWICK_BINARY, "InputForTarnwickflow.dat",
                                                 "Area_A_overR_Tarnwickflow.dat",
                                                 "UnifiedData_Tarnwickflow.dat"};
inline const flow_test::Program kOxmereProgram{OXMERE_BINARY, "InputForOxmereflow.dat",
                                               "Area_A_overR_Oxmereflow.dat",
                                               "UnifiedData_Oxmereflow.dat"};

struct Example {
  const char* name;  // folder under examples/
  const flow_test::Program* program;
  int status;  // of a complete run: Tarnwick 0, Oxmere 1
};

// The order matters: tests take index 0 as Tarnwick and index 1 as Oxmere, and the comparison
// expects its runs 1 to 3 in this order.
inline const Example kExamples[] = {
    {"tarnwick", &kTarnwickProgram, 0},
    {"oxmere", &kOxmereProgram, 1},
    {"oxmere-7", &kOxmereProgram, 1},
};

// A scratch folder holding a complete run of the example.
inline fs::path run_example(const Example& example, const std::string& part) {
  const fs::path dir = flow_test::scratch_dir(part);
  fs::copy_file(fs::path(EXAMPLES_DIR) / example.name / example.program->deck,
                dir / example.program->deck);
  const flow_test::Outcome outcome = flow_test::run_in(*example.program, dir);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value: after a
  // failed run the caller still gets the folder.
  EXPECT_EQ(outcome.status, example.status) << example.name << ": " << outcome.out;
  fs::remove(dir / "stdout.txt");
  return dir;
}

struct Plotted {
  int status = -1;
  std::string out, err;
};

// Runs flowplot with the arguments (each quoted) from the scratch root.
inline Plotted run_flowplot(const std::vector<std::string>& args) {
  const fs::path logs = fs::path(SCRATCH_ROOT) / "logs";
  fs::create_directories(logs);
  // Null outside a running test, so this may only be called from within one. A second call in the
  // same test overwrites the first one's logs, whose text is already in its Plotted.
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string stem =
      (logs / (std::string(info->test_suite_name()) + "." + info->name())).string();
  std::string command = std::string("'") + FLOWPLOT_BINARY + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " > '" + stem + ".out' 2> '" + stem + ".err'";
  const int raw = std::system(command.c_str());
  Plotted run;
  // An exit status is 0 to 255, so -1 cannot be mistaken for one.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_text(stem + ".out");
  run.err = read_text(stem + ".err");
  return run;
}

using flow_test::occurrences;

// The files in a folder, by name.
inline std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  // The iterator skips "." and "..", so a name with a leading dot is a real hidden entry.
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace flowplot_test
