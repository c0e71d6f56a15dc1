// Bad input and bad command lines: one line on standard error naming the
// file and the line or section, status 2, and no picture.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "e2e_support.h"
#include "skip.h"

namespace {

using namespace flowplot_test;

// Runs flowplot on folders and command lines and checks its exit status, both output streams and
// what is on disk afterwards. Input folders are made by running an analyser on an example deck,
// then damaging one file, so that one cause explains the message. Most failure tests list the
// folder before and after, to show that nothing was added or lost. The two accessors pick examples
// by their place in kExamples, and the cases below rely on particular lines of those decks and
// reports.
const Example& tarnwick_example() { return kExamples[0]; }
const Example& oxmere_example() { return kExamples[2]; }

// A folder where the analyser was run on the example deck changed by edit.
fs::path failed_run(const Example& example, const std::string& part, const std::string& from,
                    const std::string& to) {
  const fs::path dir = flow_test::scratch_dir(part);
  std::string deck = read_text(fs::path(EXAMPLES_DIR) / example.name / example.program->deck);
  // The last match is replaced, and the newlines in from and to make it a whole line: "\n350\n"
  // cannot match inside 1350. The text must be in the deck, since replace throws when rfind finds
  // nothing.
  deck.replace(deck.rfind(from), from.size(), to);
  flow_test::write_file(dir / example.program->deck, deck);
  flow_test::run_in(*example.program, dir);
  fs::remove(dir / "stdout.txt");
  return dir;
}

// A value written as the reports write it ("%f"), all its digits.
std::string written(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// A complete Tarnwick run whose report shows `value` as its first Area
// sample's value.
fs::path with_first_area_sample(const std::string& part, const std::string& value) {
  const fs::path dir = run_example(tarnwick_example(), part);
  std::string report = read_text(dir / kTarnwickProgram.report);
  const std::size_t row_end = report.find("  \n");
  const std::size_t at = report.rfind(' ', row_end - 1) + 1;
  report.replace(at, row_end - at, value);
  flow_test::write_file(dir / kTarnwickProgram.report, report);
  return dir;
}

// make is a function so that the folder is built inside the loop, under the case's trace, and not
// while the table is set up. Each string in expected is searched for by itself, so line numbers
// and the scratch folder's path can be left out.
struct Case {
  const char* name;
  std::function<fs::path()> make;     // the folder to draw
  std::vector<std::string> expected;  // in the one line on standard error
};

TEST(BadInput, OneLineStatusTwoAndNoPicture) {
  const Case cases[] = {
      {"empty folder",
       [] { return flow_test::scratch_dir("empty"); },
       {"empty: no run found: neither InputForTarnwickflow.dat nor InputForOxmereflow.dat is "
        "there"}},
      {"no such folder",
       [] { return flow_test::scratch_dir("parent") / "absent"; },
       {"absent: not a folder"}},
      {"analyser not run",
       [] {
         const fs::path dir = flow_test::scratch_dir("not-run");
         fs::copy_file(fs::path(EXAMPLES_DIR) / "tarnwick" / kTarnwickProgram.deck,
                       dir / kTarnwickProgram.deck);
         return dir;
       },
       {"not-run/Area_A_overR_Tarnwickflow.dat: missing"}},
      // TT beyond 360: Tarnwick stops after the Area rows.
      {"Tarnwick run that failed",
       [] { return failed_run(tarnwick_example(), "tarnwick-failed", "\n350\n", "\n400\n"); },
       {"tarnwick-failed/Area_A_overR_Tarnwickflow.dat: ends before section \"d2x\" (line 398)",
        "did not finish"}},
      // Oxmere's range error leaves the report's two first lines.
      {"Oxmere run that failed",
       [] { return failed_run(oxmere_example(), "oxmere-failed", "\n255\n", "\n360.5\n"); },
       {"oxmere-failed/Area_A_overR_Oxmereflow.dat: ends before section \"Data Points are:\" (line "
        "3)"}},
      {"Oxmere's report under Tarnwick's name",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "foreign");
         const fs::path other = run_example(oxmere_example(), "foreign-source");
         fs::copy_file(other / kOxmereProgram.report, dir / kTarnwickProgram.report,
                       fs::copy_options::overwrite_existing);
         return dir;
       },
       {"foreign/Area_A_overR_Tarnwickflow.dat: line 1: expected a row of section \"Area data "
        "points\"",
        "found \"Control Points are:\""}},
      {"a section renamed",
       [] {
         const fs::path dir = run_example(oxmere_example(), "renamed");
         std::string report = read_text(dir / kOxmereProgram.report);
         report.replace(report.find("\nExtra A/R \n"), 12, "\nExtra AoverR \n");
         flow_test::write_file(dir / kOxmereProgram.report, report);
         return dir;
       },
       {"renamed/Area_A_overR_Oxmereflow.dat: line ",
        "section \"Extra A/R \", found \"Extra AoverR \""}},
      // A FIFO nobody writes, at the report's name: refused at once
      // instead of waiting for a writer while holding the folder's lock.
      {"a FIFO for the report",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "fifo-report");
         fs::remove(dir / kTarnwickProgram.report);
         EXPECT_EQ(mkfifo((dir / kTarnwickProgram.report).c_str(), 0644), 0);
         return dir;
       },
       {"fifo-report/Area_A_overR_Tarnwickflow.dat: cannot be read: not a regular file"}},
      {"deck changed after the run",
       [] {
         const fs::path dir = run_example(oxmere_example(), "changed-deck");
         std::string deck = read_text(dir / kOxmereProgram.deck);
         deck.replace(deck.find("\n7\n"), 3,
                      "\n6\n");  // the Area curve: 6 intervals, one value left over
         flow_test::write_file(dir / kOxmereProgram.deck, deck);
         return dir;
       },
       // Oxmere itself reads the value left over as the A/R interval count.
       {"changed-deck/InputForOxmereflow.dat: not a deck Oxmere reads: ",
        "the A/R interval count is not a number"}},
      {"empty unified data file",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "empty-unified");
         flow_test::write_file(dir / kTarnwickProgram.unified, "");
         return dir;
       },
       {"empty-unified/UnifiedData_Tarnwickflow.dat: empty: the run that wrote it did not finish"}},
      // The end of the report is checked: a cut at a row's end, rows added,
      // a report longer than its deck allows (refused before it is read).
      {"report cut at a row's end",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "cut-report");
         std::string report = read_text(dir / kTarnwickProgram.report);
         report.erase(report.rfind('\n', report.size() - 2) + 1);
         flow_test::write_file(dir / kTarnwickProgram.report, report);
         return dir;
       },
       {"cut-report/Area_A_overR_Tarnwickflow.dat: line ",
        "section \"Unified Area After removing duplicates\" does not end with the last row of "
        "section "
        "\"Unified Area \""}},
      {"rows added to the report",
       [] {
         const fs::path dir = run_example(oxmere_example(), "padded-report");
         std::string report = read_text(dir / kOxmereProgram.report);
         for (int i = 0; i < 1000; ++i) report += "1.000000 \t \t 2.000000\n";
         flow_test::write_file(dir / kOxmereProgram.report, report);
         return dir;
       },
       {"padded-report/Area_A_overR_Oxmereflow.dat: line ", "rows were added after the run"}},
      {"report far longer than its deck allows",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "long-report");
         fs::resize_file(dir / kTarnwickProgram.report, std::uintmax_t(1) << 32);  // 4 GiB, sparse
         return dir;
       },
       {"long-report/Area_A_overR_Tarnwickflow.dat: larger than any report of its deck (",
        " bytes): not drawn"}},
      // nan and inf cannot be drawn; damaged bytes are shown as '?'.
      {"nan in the samples",
       [] { return with_first_area_sample("nan-sample", "nan"); },
       {"nan-sample/Area_A_overR_Tarnwickflow.dat: the Area samples: a value that is not finite "
        "(nan or inf) or larger than 1e300 in size, which flowplot cannot draw"}},
      // A finite value near the end of the double range, written in full as
      // "%f" writes it, cannot be placed either.
      {"a sample of -1.7e308",
       [] { return with_first_area_sample("huge-sample", written(-1.7e308)); },
       {"huge-sample/Area_A_overR_Tarnwickflow.dat: the Area samples: a value that is not finite "
        "(nan or inf) or larger than 1e300 in size, which flowplot cannot draw"}},
      {"a normalised value of 1.7e308",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "huge-unified");
         std::string unified = read_text(dir / kTarnwickProgram.unified);
         const std::size_t row = unified.find("\n0.000000 \t ") + 12;
         unified.replace(row, unified.find('\t', row) - row, written(1.7e308));
         flow_test::write_file(dir / kTarnwickProgram.unified, unified);
         return dir;
       },
       {"huge-unified/UnifiedData_Tarnwickflow.dat: a normalised value: a value that is not "
        "finite (nan or inf) or larger than 1e300 in size, which flowplot cannot draw"}},
      {"damaged bytes in a header",
       [] {
         const fs::path dir = run_example(oxmere_example(), "damaged");
         std::string report = read_text(dir / kOxmereProgram.report);
         report.replace(report.find("\nExtra A/R \n"), 12,
                        std::string("\nExtra \x01\xff\0 \n", 12));
         flow_test::write_file(dir / kOxmereProgram.report, report);
         return dir;
       },
       {"damaged/Area_A_overR_Oxmereflow.dat: line ",
        "section \"Extra A/R \", found \"Extra ??? \""}},
      {"both programs' files",
       [] {
         const fs::path dir = run_example(tarnwick_example(), "both");
         fs::copy_file(fs::path(EXAMPLES_DIR) / "oxmere" / kOxmereProgram.deck,
                       dir / kOxmereProgram.deck);
         return dir;
       },
       {"both: holds files of both programs (InputForTarnwickflow.dat, "
        "Area_A_overR_Tarnwickflow.dat, "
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
    for (const std::string& part : c.expected)
      EXPECT_NE(plotted.err.find(part), std::string::npos) << plotted.err;
    if (exists) {
      EXPECT_EQ(listing(dir), before);  // nothing written, nothing left half-written
      EXPECT_EQ(read_text(dir / "curves.svg"), "an earlier picture");
    }
  }
}

// A folder that cannot be reached is named with the system's reason.
TEST(BadInput, AFolderThatIsALoopOfLinks) {
  const fs::path dir = flow_test::scratch_dir("looped");
  // The link's target is relative to its own folder, so it points to itself and resolving it fails
  // with ELOOP. The test compares the whole message, including the C library's text for that
  // error.
  fs::create_symlink("loop", dir / "loop");
  const Plotted plotted = run_flowplot({(dir / "loop").string()});
  EXPECT_EQ(plotted.status, 2);
  EXPECT_EQ(plotted.err, "flowplot: " + (dir / "loop").string() +
                             ": cannot be reached: Too many levels of symbolic links\n");
}

TEST(BadInput, PictureThatCannotBeWrittenLeavesNothing) {
  const fs::path dir = run_example(tarnwick_example(), "run");
  // The missing folder lies inside the run's folder, so if flowplot created it, or left a
  // temporary file beside the input, the listing would show it.
  const fs::path target = dir / "no-such-folder" / "picture.svg";
  const std::vector<std::string> before = listing(dir);
  const Plotted plotted = run_flowplot({dir.string(), "-o", target.string()});
  EXPECT_EQ(plotted.status, 2);
  EXPECT_NE(plotted.err.find(target.string() + ": cannot be written"), std::string::npos)
      << plotted.err;
  EXPECT_EQ(listing(dir), before);
}

// A picture beyond the file-size limit (ulimit -f) fails as a full disk
// does: one line with the system's reason and status 2, no signal death,
// and nothing left beside the earlier picture.
TEST(BadInput, APictureBeyondTheFileSizeLimitSaysFileTooLarge) {
  const fs::path dir = run_example(tarnwick_example(), "file size");
  const fs::path err = dir.string() + ".err";
  const std::vector<std::string> before = listing(dir);
  const std::string command = "ulimit -f 4 && exec '" FLOWPLOT_BINARY "' '" + dir.string() +
                              "' > /dev/null 2> '" + err.string() + "'";
  const int raw = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << raw;
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  const std::string said = read_text(err);
  EXPECT_NE(said.find("curves.svg: cannot be written: File too large"), std::string::npos) << said;
  EXPECT_EQ(listing(dir), before);
}

TEST(CommandLine, BadUsageIsOneLineWithStatusTwo) {
  // Each expected text is only the start of the line, which leaves the rest of the usage text free
  // to change. For "a" and "b" the complaint is about the missing -o, not about the folders.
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

// The picture's path (-o): standard output, a FIFO and a pipe are written in
// place; a path that leads to one of the files drawn is refused with
// nothing written; a regular file, also one a link leads to, is replaced
// whole and the link stays.
TEST(Output, WhereThePictureGoes) {
  const fs::path dir = run_example(tarnwick_example(), "run");
  const std::string deck = read_text(dir / kTarnwickProgram.deck);
  const std::string report = read_text(dir / kTarnwickProgram.report);
  const std::string unified = read_text(dir / kTarnwickProgram.unified);
  const fs::path other = flow_test::scratch_dir("other");
  const std::string picture_start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ";
  // The start, a size above 1000 bytes and the closing tag are all required, so a picture cut
  // short does not pass.
  const auto is_picture = [&](const std::string& text) {
    return text.rfind(picture_start, 0) == 0 && text.size() > 1000 &&
           text.find("</svg>") != std::string::npos;
  };
  // The command is put between single quotes, so it must not contain one itself. std::system
  // returns a wait status, from which the exit status is taken; -1 stands for a shell that did not
  // exit normally.
  const auto shell = [](const std::string& command) {
    const int raw = std::system(("sh -c '" + command + "'").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  const std::string flowplot = FLOWPLOT_BINARY;

  // Standard output.
  const Plotted to_stdout = run_flowplot({dir.string(), "-o", "-"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_TRUE(is_picture(to_stdout.out));
  EXPECT_FALSE(fs::exists(dir / "curves.svg"));

  // A FIFO stays one; its reader gets the picture.
  const fs::path fifo = other / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The reader runs in the background because opening a FIFO for writing waits for a reader.
  // flowplot's status is saved before wait, which would replace it, and wait makes sure that cat
  // has written all of from-fifo before it is read below.
  EXPECT_EQ(
      shell("cat " + fifo.string() + " > " + (other / "from-fifo").string() + " & " + flowplot +
            " " + dir.string() + " -o " + fifo.string() + "; status=$?; wait; exit $status"),
      0);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(is_picture(read_text(other / "from-fifo")));

  // /dev/stdout into a pipe.
  EXPECT_EQ(shell(flowplot + " " + dir.string() + " -o /dev/stdout | cat > " +
                  (other / "from-pipe").string()),
            0);
  // A pipeline's status is that of its last command, here cat, so it is this content that shows
  // flowplot wrote the picture.
  EXPECT_TRUE(is_picture(read_text(other / "from-pipe")));

  // The files drawn, by their own path, through a symlink and a hard link.
  fs::create_symlink(dir / kTarnwickProgram.report, other / "report-link");
  // A hard link has no target to resolve: its path differs from the run's file, and only the
  // identity of the file on disk shows that they are the same.
  fs::create_hard_link(dir / kTarnwickProgram.unified, other / "unified-link");
  for (const fs::path& target :
       {dir / kTarnwickProgram.deck, other / "report-link", other / "unified-link"}) {
    SCOPED_TRACE(target.string());
    const Plotted refused = run_flowplot({dir.string(), "-o", target.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(target.string() + ": is "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(", one of the files drawn: nothing written"), std::string::npos)
        << refused.err;
  }
  // The contents are compared with the copies read at the start, since a refusal that came after
  // opening the file could already have emptied it.
  EXPECT_EQ(read_text(dir / kTarnwickProgram.deck), deck);
  EXPECT_EQ(read_text(dir / kTarnwickProgram.report), report);
  EXPECT_EQ(read_text(dir / kTarnwickProgram.unified), unified);
  EXPECT_TRUE(fs::is_symlink(other / "report-link"));

  // A link to a regular file elsewhere: the file is replaced, the link stays.
  flow_test::write_file(other / "earlier.svg", "an earlier picture");
  fs::create_symlink(other / "earlier.svg", other / "picture-link");
  EXPECT_EQ(run_flowplot({dir.string(), "-o", (other / "picture-link").string()}).status, 0);
  EXPECT_TRUE(fs::is_symlink(other / "picture-link"));
  EXPECT_TRUE(is_picture(read_text(other / "earlier.svg")));
  // The full listing also shows that replacing the file behind the link left no temporary file.
  EXPECT_EQ(listing(other),
            (std::vector<std::string>{"earlier.svg", "fifo", "from-fifo", "from-pipe",
                                      "picture-link", "report-link", "unified-link"}));
}

// --help and --version whose standard output cannot be written: status 2
// and one line that says so.
TEST(CommandLine, HelpAndVersionToAFullDevice) {
  if (!fs::exists("/dev/full")) SKIP_OUTSIDE_CI("no /dev/full here");
  for (const char* option : {"--help", "--version"}) {
    const std::string command = std::string("'") + FLOWPLOT_BINARY + "' " + option +
                                " > /dev/full 2> '" +
                                (fs::path(SCRATCH_ROOT) / "full.err").string() + "'";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << option;
    EXPECT_EQ(read_text(fs::path(SCRATCH_ROOT) / "full.err"),
              "flowplot: could not write to standard output\n")
        << option;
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
  // The macro is joined to its neighbours as a string literal, so it must be defined with its
  // quotes.
  EXPECT_EQ(version.out, "flowplot " PROJECT_VERSION "\n");
  // The number is spelled out here, so a change of the project's version needs a change of this
  // line too.
  EXPECT_EQ(std::string(PROJECT_VERSION), "1.1.0");
}

}  // namespace
