// Bad input and bad command lines: one line on standard error naming the
// file and the line or section, status 2, and no picture.

#include <gtest/gtest.h>

#include <functional>

#include "e2e_support.h"

namespace {

using namespace flowplot_test;

const Example& tarnwick_example() { return kExamples[0]; }
const Example& oxmere_example() { return kExamples[2]; }

// A folder where the analyser was run on the example deck changed by edit.
fs::path failed_run(const Example& example, const std::string& part, const std::string& from, const std::string& to) {
  const fs::path dir = flow_test::scratch_dir(part);
  std::string deck = read_text(fs::path(EXAMPLES_DIR) / example.name / example.program->deck);
  deck.replace(deck.rfind(from), from.size(), to);
  flow_test::write_file(dir / example.program->deck, deck);
  flow_test::run_in(*example.program, dir);
  fs::remove(dir / "stdout.txt");
  return dir;
}

struct Case {
  const char* name;
  std::function<fs::path()> make;      // the folder to draw
  std::vector<std::string> expected;   // in the one line on standard error
};

TEST(BadInput, OneLineStatusTwoAndNoPicture) {
  const Case cases[] = {
      {"empty folder", [] { return flow_test::scratch_dir("empty"); },
       {"empty: no run found: neither InputForTarnwickflow.dat nor InputForOxmereflow.dat is there"}},
      {"no such folder", [] { return flow_test::scratch_dir("parent") / "absent"; }, {"absent: not a folder"}},
      {"analyser not run",
       [] {
         const fs::path dir = flow_test::scratch_dir("not-run");
         fs::copy_file(fs::path(EXAMPLES_DIR) / "tarnwick" / kTarnwickProgram.deck, dir / kTarnwickProgram.deck);
         return dir;
       },
       {"not-run/Area_A_overR_Tarnwickflow.dat: missing"}},
      // TT beyond 360: Tarnwick stops after the Area rows.
      {"Tarnwick run that failed", [] { return failed_run(tarnwick_example(), "tarnwick-failed", "\n350\n", "\n400\n"); },
       {"tarnwick-failed/Area_A_overR_Tarnwickflow.dat: ends before section \"d2x\" (line 398)", "did not finish"}},
      // Oxmere's range error leaves the report's two first lines.
      {"Oxmere run that failed", [] { return failed_run(oxmere_example(), "oxmere-failed", "\n255\n", "\n360.5\n"); },
       {"oxmere-failed/Area_A_overR_Oxmereflow.dat: ends before section \"Data Points are:\" (line 3)"}},
      {"Oxmere's report under Tarnwick's name",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "foreign");
         const fs::path other = run_example(oxmere_example(), "foreign-source");
         fs::copy_file(other / kOxmereProgram.report, dir / kTarnwickProgram.report, fs::copy_options::overwrite_existing);
         return dir;
       },
       {"foreign/Area_A_overR_Tarnwickflow.dat: line 1: expected a row of section \"Area data points\"",
        "found \"Control Points are:\""}},
      {"a section renamed",
       [] {
         const fs::path dir = run_example(oxmere_example(), "renamed");
         std::string report = read_text(dir / kOxmereProgram.report);
         report.replace(report.find("\nExtra A/R \n"), 12, "\nExtra AoverR \n");
         flow_test::write_file(dir / kOxmereProgram.report, report);
         return dir;
       },
       {"renamed/Area_A_overR_Oxmereflow.dat: line ", "section \"Extra A/R \", found \"Extra AoverR \""}},
      {"deck changed after the run",
       [] {
         const fs::path dir = run_example(oxmere_example(), "changed-deck");
         std::string deck = read_text(dir / kOxmereProgram.deck);
         deck.replace(deck.find("\n7\n"), 3, "\n6\n");  // the Area curve: 6 intervals, one value left over
         flow_test::write_file(dir / kOxmereProgram.deck, deck);
         return dir;
       },
       {"changed-deck/InputForOxmereflow.dat: line "}},
      {"empty unified data file",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "empty-unified");
         flow_test::write_file(dir / kTarnwickProgram.unified, "");
         return dir;
       },
       {"empty-unified/UnifiedData_Tarnwickflow.dat: empty: the run that wrote it did not finish"}},
      {"both programs' files",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "both");
         fs::copy_file(fs::path(EXAMPLES_DIR) / "oxmere" / kOxmereProgram.deck, dir / kOxmereProgram.deck);
         return dir;
       },
       {"both: holds files of both programs (InputForTarnwickflow.dat, Area_A_overR_Tarnwickflow.dat, "
        "UnifiedData_Tarnwickflow.dat; InputForOxmereflow.dat)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = c.make();
    const bool exists = fs::exists(dir);
    if (exists) flow_test::write_file(dir / "curves.svg", "an earlier picture");
    const std::vector<std::string> before = exists ? listing(dir) : std::vector<std::string>{};
    const Plotted plotted = run_flowplot({dir.string()});
    EXPECT_EQ(plotted.status, 2);
    EXPECT_EQ(plotted.out, "");
    EXPECT_EQ(occurrences(plotted.err, "\n"), 1u) << plotted.err;
    EXPECT_EQ(plotted.err.rfind("flowplot: ", 0), 0u) << plotted.err;
    for (const std::string& part : c.expected) EXPECT_NE(plotted.err.find(part), std::string::npos) << plotted.err;
    if (exists) {
      EXPECT_EQ(listing(dir), before);  // nothing written, nothing left half-written
      EXPECT_EQ(read_text(dir / "curves.svg"), "an earlier picture");
    }
  }
}

TEST(BadInput, PictureThatCannotBeWrittenLeavesNothing) {
  const fs::path dir = run_example(tarnwick_example(), "run");
  const fs::path target = dir / "no-such-folder" / "picture.svg";
  const std::vector<std::string> before = listing(dir);
  const Plotted plotted = run_flowplot({dir.string(), "-o", target.string()});
  EXPECT_EQ(plotted.status, 2);
  EXPECT_NE(plotted.err.find(target.string() + ": cannot be written"), std::string::npos) << plotted.err;
  EXPECT_EQ(listing(dir), before);
}

TEST(CommandLine, BadUsageIsOneLineWithStatusTwo) {
  const struct {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{}, "flowplot: no folder given; usage: flowplot FOLDER"},
      {{"--colour"}, "flowplot: unknown option '--colour'; usage: flowplot FOLDER"},
      {{"-x", "folder"}, "flowplot: unknown option '-x'; usage: "},
      {{"a", "b"}, "flowplot: several folders need -o FILE; usage: "},
      {{"a", "-o"}, "flowplot: -o needs a file name; usage: "},
  };
  for (const auto& c : cases) {
    const Plotted plotted = run_flowplot(c.args);
    EXPECT_EQ(plotted.status, 2);
    EXPECT_EQ(plotted.out, "");
    EXPECT_EQ(plotted.err.rfind(c.expected, 0), 0u) << plotted.err;
    EXPECT_EQ(occurrences(plotted.err, "\n"), 1u) << plotted.err;
  }
}

TEST(CommandLine, HelpAndVersion) {
  const Plotted help = run_flowplot({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: flowplot FOLDER", 0), 0u);
  EXPECT_NE(help.out.find("-o FILE"), std::string::npos);
  const Plotted version = run_flowplot({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "flowplot " PROJECT_VERSION "\n");
  EXPECT_EQ(std::string(PROJECT_VERSION), "1.1.0");
}

}  // namespace
