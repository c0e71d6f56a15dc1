// Runs that stop: broken decks, spline and range errors, files that cannot
// be opened or written.  Each ends with status 1 and one clear message, and
// leaves the unified data file empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "e2e_support.h"

using namespace tarnwick_e2e;

namespace {

const std::string kHeader = "title\nsecond\nthird\n";
const std::string kArea = "3\n0 0\n180 90\n360 180\n";
const std::string kRatio = "AoverR\n2\n0 2\n360 2\n";
const std::string kTail = "Area_factor\n1\nRatio_factor\n1\nTT_position\n";

std::string deck(const std::string& area, const std::string& ratio, const std::string& tt) {
  return kHeader + area + ratio + kTail + tt + "\n";
}

std::string message(const std::string& text) { return "\n Error:- main() - " + text + " \n"; }

// The error line of a deck item: what is wrong, then where it stands.
std::string in_deck(const std::string& text, const std::string& place) {
  return message(text + " in InputForTarnwickflow.dat " + place);
}
std::string at_line(int line, const std::string& word) {
  return "(line " + std::to_string(line) + ": \"" + word + "\")";
}
std::string deck_end(int line) { return "(the deck ends at line " + std::to_string(line) + ")"; }

const std::string kCountRange = " must be a whole number from 2 to 1000000";

struct DeckCase {
  const char* name;
  std::string deck;
  std::string out;
};

void expect_deck_errors(const DeckCase* begin, const DeckCase* end) {
  for (const DeckCase* c = begin; c != end; ++c) {
    const Outcome run = run_deck(c->deck);
    EXPECT_EQ(run.status, 1) << c->name;
    EXPECT_EQ(run.out, c->out) << c->name;
    EXPECT_EQ(run.report, "") << c->name;
    EXPECT_EQ(run.unified, "") << c->name;
  }
}

TEST(BrokenDeck, StopsBeforeAnyStageWithOneMessage) {
  const DeckCase cases[] = {
      {"empty deck", "", in_deck("the Area point count is missing", deck_end(1))},
      {"count not a number", kHeader + "three\n",
       in_deck("the Area point count is not a number", at_line(4, "three"))},
      {"count 1", kHeader + "1\n0 0\n",
       in_deck("the Area point count" + kCountRange, at_line(4, "1"))},
      {"count 0", kHeader + "0\n", in_deck("the Area point count" + kCountRange, at_line(4, "0"))},
      {"count -1", kHeader + "-1\n",
       in_deck("the Area point count" + kCountRange, at_line(4, "-1"))},
      {"count 2147483647", kHeader + "2147483647\n",
       in_deck("the Area point count" + kCountRange, at_line(4, "2147483647"))},
      {"count 99999999999", kHeader + "99999999999\n",
       in_deck("the Area point count" + kCountRange, at_line(4, "99999999999"))},
      {"count 1000001", kHeader + "1000001\n",
       in_deck("the Area point count" + kCountRange, at_line(4, "1000001"))},
      {"A/R count 0", deck(kArea, "AoverR\n0\n", "360"),
       in_deck("the A/R point count" + kCountRange, at_line(9, "0"))},
      {"Area theta not a number", kHeader + "3\n0 0\nx 90\n",
       in_deck("the theta of Area control point 2 is not a number", at_line(6, "x"))},
      {"A/R value missing", kHeader + kArea + "AoverR\n2\n0 2\n360",
       in_deck("the value of A/R control point 2 is missing", deck_end(11))},
      {"factor not a number", kHeader + kArea + kRatio + "Area_factor\nlarge\n",
       in_deck("the Area deviation factor is not a number", at_line(13, "large"))},
      {"ratio factor missing", kHeader + kArea + kRatio + "Area_factor\n1\nRatio_factor\n",
       in_deck("the A/R deviation factor is missing", deck_end(15))},
      {"position missing", kHeader + kArea + kRatio + kTail,
       in_deck("the TT section position is missing", deck_end(17))},
      {"number on the label line",
       kHeader + kArea + kRatio + kTail.substr(0, kTail.size() - 1) + " 360\n",
       in_deck("the TT section position is missing", deck_end(17))},
  };
  expect_deck_errors(std::begin(cases), std::end(cases));
}

// A number ends at white space or the end of the deck, and must be finite;
// the line names the item whose text is wrong and the word found there.
TEST(BrokenDeck, NumbersThatRunOnOrAreNotFinite) {
  const std::string factors = "Area_factor\n1\nRatio_factor\n1\nTT_position\n360\n";
  const DeckCase cases[] = {
      // Decimal commas: read before as 350, as 2 then the next item, as 38
      // then the next theta.
      {"decimal comma in the position", deck(kArea, kRatio, "350,5"),
       in_deck("the TT section position is not a number", at_line(17, "350,5"))},
      {"decimal comma in a factor",
       kHeader + kArea + kRatio + "Area_factor\n2,5\nRatio_factor\n1\n",
       in_deck("the Area deviation factor is not a number", at_line(13, "2,5"))},
      {"decimal comma in a point", kHeader + "3\n0 4\n10 38,62\n360 180\n" + kRatio + factors,
       in_deck("the value of Area control point 2 is not a number", at_line(6, "38,62"))},
      {"decimal count", kHeader + kArea + "AoverR\n2.0\n0 2\n360 2\n" + factors,
       in_deck("the A/R point count is not a number", at_line(9, "2.0"))},
      {"37.0 as the Area count", kHeader + "37.0\n0 0\n",
       in_deck("the Area point count is not a number", at_line(4, "37.0"))},
      {"letters after a theta", kHeader + "3\n0 0\n180deg 90\n",
       in_deck("the theta of Area control point 2 is not a number", at_line(6, "180deg"))},
      {"a word cut at 40 bytes", deck(kArea, kRatio, "3" + std::string(50, '6') + "x"),
       in_deck("the TT section position is not a number", at_line(17, "3" + std::string(39, '6')))},
      {"a word ends at a tab", deck(kArea, kRatio, "350,5\t60"),
       in_deck("the TT section position is not a number", at_line(17, "350,5"))},
      // Non-finite numbers.
      {"nan position", deck(kArea, kRatio, "nan"),
       in_deck("the TT section position is not a finite number", at_line(17, "nan"))},
      {"inf factor", kHeader + kArea + kRatio + "Area_factor\ninf\n",
       in_deck("the Area deviation factor is not a finite number", at_line(13, "inf"))},
      {"infinity theta", kHeader + kArea + "AoverR\n2\n0 2\n-infinity 2\n",
       in_deck("the theta of A/R control point 2 is not a finite number",
               at_line(11, "-infinity"))},
      {"1e39 beyond single precision", kHeader + "3\n0 0\n180 1e39\n",
       in_deck("the value of Area control point 2 is not a finite number", at_line(6, "1e39"))},
      {"NAN ratio factor", kHeader + kArea + kRatio + "Area_factor\n1\nRatio_factor\nNAN\n",
       in_deck("the A/R deviation factor is not a finite number", at_line(15, "NAN"))},
      // Missing items at the end: the line after the last line end.
      {"blank lines after the last label", kHeader + kArea + kRatio + kTail + "\n\n",
       in_deck("the TT section position is missing", deck_end(19))},
      {"cut after a count", kHeader + "3",
       in_deck("the theta of Area control point 1 is missing", deck_end(4))},
      // Lines are counted by line ends, whatever their length: the header
      // line of 1500 characters takes two of the three header reads.
      {"long header line", std::string(1500, 'x') + "\nsecond\nthree\n",
       in_deck("the Area point count is not a number", at_line(3, "three"))},
  };
  expect_deck_errors(std::begin(cases), std::end(cases));
}

// Numbers the C stream's conversion takes as it always has still read.
TEST(BrokenDeck, NumbersThatEndAtWhiteSpaceStillRead) {
  const std::string plain = deck(kArea, kRatio, "360");
  const Outcome base = run_deck(plain);
  ASSERT_EQ(base.status, 0);
  // "1e" reads as 1 (the conversion's own rule), a CR before the line end
  // is white space, and 3.6e2 is 360.
  for (const std::string& variant :
       {deck(kArea, kRatio, "3.6e2"), deck(kArea, kRatio, "360\r"),
        kHeader + kArea + kRatio + "Area_factor\n1e\nRatio_factor\n1\nTT_position\n360\n"}) {
    const Outcome run = run_deck(variant);
    EXPECT_EQ(run.status, 0) << variant;
    EXPECT_EQ(run.out, "") << variant;
    EXPECT_EQ(run.unified, base.unified) << variant;
    EXPECT_EQ(run.report, base.report) << variant;
  }
}

const std::string kOutOfRange =
    "\n Error:- cubic_spline: x_value out of range returned by locate function \n";
const std::string kTiny =
    "\n Error: tria_diag_matrix: value get less then TINY=1.000000e-20\n Error: cubic spline";

struct StageCase {
  const char* name;
  std::string deck;
  std::string out;
  std::string report_start;  // what the report holds: its start, and
  int report_lines;          // its number of lines
};

std::string hint(const std::string& text) { return "\n Hint: " + text + " \n"; }

void expect_stage_errors(const StageCase* begin, const StageCase* end) {
  for (const StageCase* c = begin; c != end; ++c) {
    const Outcome run = run_deck(c->deck);
    EXPECT_EQ(run.status, 1) << c->name;
    EXPECT_EQ(run.out, c->out) << c->name;
    EXPECT_EQ(run.report.substr(0, c->report_start.size()), c->report_start) << c->name;
    if (c->report_lines > 0) {
      int lines = 0;
      for (char ch : run.report) lines += ch == '\n';
      EXPECT_EQ(lines, c->report_lines) << c->name;
    }
    EXPECT_EQ(run.unified, "") << c->name;
  }
}

TEST(StageError, EndsTheRunAndKeepsTheReportSoFar) {
  const std::string area_rows = "0.0000 \t \t 0.000000  \n16.3636 \t \t 8.181818  \n";
  const StageCase cases[] = {
      {"first Area theta above 0", deck("3\n10 0\n180 90\n360 180\n", kRatio, "360"),
       kOutOfRange + message("returned by cubic spline") +
           hint("the Area curve runs from 10 to 360 but its first sample is at 0: start it at 0 or "
                "below"),
       "", 0},
      {"equal Area thetas", deck("3\n0 0\n0 90\n360 180\n", kRatio, "360"),
       kTiny + message("returned by cubic spline") +
           hint("the Area thetas must increase strictly: point 2 (0) does not lie above point 1 "
                "(0)"),
       "", 0},
      {"position above 360", deck(kArea, kRatio, "360.5"),
       message("Area(Q1) - Q1 position is exceeding the range"), area_rows, 23},
      {"position below the Area knots", deck(kArea, kRatio, "-1"),
       kOutOfRange + message("Area(Q1) - cubic_spline() - returned by cubic spline") +
           hint("the TT section position -1 lies outside the Area curve, which runs from 0 to 360: "
                "move it to at least 0 and below 360, or to 360"),
       area_rows, 23},
      {"A/R knots end before 360", deck(kArea, "AoverR\n2\n0 2\n300 2\n", "100"),
       kOutOfRange + message("returned by cubic spline") +
           // The last sample evaluated is sample 10 of 11, 327.2727.
           hint("the A/R curve runs from 0 to 300 but it is sampled up to 327.273: end it at 360 "
                "or beyond"),
       area_rows, 0},
      {"position beyond the A/R knots", deck(kArea, "AoverR\n2\n0 2\n350 2\n", "355"),
       kOutOfRange + message("Area/R(Q2) - cubic_spline() - returned by cubic spline") +
           hint("the TT section position 355 lies outside the A/R curve, which runs from 0 to 350: "
                "move it to at least 0 and below 350, or to 360"),
       area_rows, 0},
  };
  expect_stage_errors(std::begin(cases), std::end(cases));
}

// Each failure of the spline that ends the run keeps its lines and adds one
// hint in deck terms: the curve, the points by number and theta.
TEST(StageError, HintsSayWhatToChangeInTheDeck) {
  const std::string kEqual =
      " Error: cubic_spline: Bad input of x values, they should be distinct \n";
  const StageCase cases[] = {
      {"A/R thetas repeat", deck(kArea, "AoverR\n6\n0 1\n10 1\n20 1\n40 1\n40 1\n360 1\n", "360"),
       kTiny + message("returned by cubic spline") +
           hint("the A/R thetas must increase strictly: point 5 (40) does not lie above point 4 "
                "(40)"),
       "", 0},
      {"Area thetas fall", deck("4\n0 0\n180.25 1\n90.5 2\n360 3\n", kRatio, "360"),
       kTiny + message("returned by cubic spline") +
           hint("the Area thetas must increase strictly: point 3 (90.5) does not lie above point 2 "
                "(180.25)"),
       "", 0},
      {"two equal Area thetas", deck("2\n0 0\n0 5\n", kRatio, "360"),
       kEqual + message("returned by cubic spline") +
           hint("the Area thetas must increase strictly: point 2 (0) does not lie above point 1 "
                "(0)"),
       "", 0},
      {"two falling Area thetas", deck("2\n360 0\n0 5\n", kRatio, "360"),
       kOutOfRange + message("returned by cubic spline") +
           hint("the Area thetas must increase strictly: point 2 (0) does not lie above point 1 "
                "(360)"),
       "", 0},
      {"Area starts at 20.5", deck("3\n20.5 0\n180 90\n360 180\n", kRatio, "360"),
       kOutOfRange + message("returned by cubic spline") +
           hint("the Area curve runs from 20.5 to 360 but its first sample is at 0: start it at 0 "
                "or below"),
       "", 0},
      {"Area ends at 340", deck("3\n0 0\n180 90\n340 180\n", kRatio, "360"),
       kOutOfRange + message("returned by cubic spline") +
           // 22 intervals: the last sample evaluated, 21, is at 343.6364.
           hint("the Area curve runs from 0 to 340 but it is sampled up to 343.636: end it at 360 "
                "or beyond"),
       "0.0000 \t \t 0.000000  \n", 0},
      {"position below the A/R curve",
       deck("3\n-10 0\n180 90\n360 180\n", "AoverR\n2\n-5 2\n360 2\n", "-7"),
       kOutOfRange + message("Area/R(Q2) - cubic_spline() - returned by cubic spline") +
           hint("the TT section position -7 lies outside the A/R curve, which runs from -5 to 360: "
                "move it to at least -5 and below 360, or to 360"),
       "", 0},
      {"position at the last A/R point below 360", deck(kArea, "AoverR\n2\n0 2\n355 2\n", "355"),
       kOutOfRange + message("Area/R(Q2) - cubic_spline() - returned by cubic spline") +
           hint("the TT section position 355 lies outside the A/R curve, which runs from 0 to 355: "
                "move it to at least 0 and below 355, or to 360"),
       "", 0},
  };
  expect_stage_errors(std::begin(cases), std::end(cases));
}

TEST(StageError, AoverRFailureComesAfterTheAreaSections) {
  const Outcome run = run_deck(deck(kArea, "AoverR\n2\n0 2\n300 2\n", "100"));
  ASSERT_EQ(run.status, 1);
  // The A/R samples stop at the first theta past 300 (327.27).
  const size_t header = run.report.find("\n Data points of A_overR\n");
  ASSERT_NE(header, std::string::npos);
  EXPECT_NE(run.report.find("\nUnusual Derivative points\n"), std::string::npos);
  const std::string tail = run.report.substr(header);
  EXPECT_EQ(tail.substr(tail.size() - 24), "294.5455 \t \t 2.000000  \n");
}

TEST(Files, EachFailedOpenIsReportedAndNothingIsRead) {
  struct Case {
    const char* name;
    bool deck;
    bool report_dir;
    bool unified_dir;
    int messages;
  };
  const Case cases[] = {
      {"no deck", false, false, false, 1},
      {"report is a directory", true, true, false, 1},
      {"unified file is a directory", true, false, true, 1},
      {"all three", false, true, true, 3},
  };
  // Each "File can't be open:" is followed by the file and the reason.
  const std::string no_deck =
      "File can't be open:\nInputForTarnwickflow.dat: No such file or directory\n";
  const std::string report = "File can't be open:\nArea_A_overR_Tarnwickflow.dat: Is a directory\n";
  const std::string unified = "File can't be open:\nUnifiedData_Tarnwickflow.dat: Is a directory\n";
  for (const Case& c : cases) {
    const fs::path dir = scratch_dir() / c.name;
    fs::create_directories(dir);
    if (c.deck) write_file(dir / kDeck, read_file(fs::path(TARNWICK_FIXTURES) / "line3.dat"));
    if (c.report_dir) fs::create_directory(dir / kReport);
    if (c.unified_dir) fs::create_directory(dir / kUnified);
    const Outcome run = run_in(dir);
    EXPECT_EQ(run.status, 1) << c.name;
    const std::string expected =
        (c.deck ? "" : no_deck) + (c.report_dir ? report : "") + (c.unified_dir ? unified : "");
    EXPECT_EQ(run.out, expected) << c.name;
    EXPECT_EQ(int(!c.deck) + int(c.report_dir) + int(c.unified_dir), c.messages) << c.name;
    // No output is made: whatever stood at each name stays.
    EXPECT_EQ(fs::exists(dir / kReport), c.report_dir) << c.name;
    EXPECT_EQ(fs::exists(dir / kUnified), c.unified_dir) << c.name;
  }
}

// A straight line through `points` evenly spaced stations: its report runs
// far past any stream or section buffer (11 samples per station), its
// unified data file past a stream buffer.
std::string long_line_deck(int points) {
  std::string text = kHeader + std::to_string(points) + "\n";
  char line[64];
  for (int i = 0; i < points; ++i) {
    std::snprintf(line, sizeof line, "%.6f %d\n", 360.0 * i / (points - 1), i);
    text += line;
  }
  return text + kRatio + kTail + "360\n";
}

// A full disk at any write of a run: each write fails once in turn.  The
// run says which file it could not write and why, and both files are the
// earlier run's, whole (a different deck's); once no write fails the run
// completes.  Only the last writes are the unified data file's: it is
// written after the report is safely out.
TEST(Files, AFullDiskIsAnError) {
  const std::string decks[] = {read_file(fs::path(TARNWICK_FIXTURES) / "line3.dat"),
                               long_line_deck(400)};
  for (int d = 0; d < 2; ++d) {
    const Outcome complete = flow_test::run_deck(kTarnwick, decks[d], d ? "long" : "short");
    const Outcome earlier =
        flow_test::run_deck(kTarnwick, decks[1 - d], d ? "earlier long" : "earlier short");
    ASSERT_EQ(complete.status, 0);
    ASSERT_EQ(earlier.status, 0);
    const fs::path dir = scratch_dir(d ? "full long" : "full short");
    write_file(dir / kDeck, decks[1 - d]);
    ASSERT_EQ(run_in(dir).status, 0);
    write_file(dir / kDeck, decks[d]);
    fs::remove(dir / "stdout.txt");
    const std::vector<std::string> names = names_in(dir);
    bool report_failed = false, unified_failed = false;
    long n = 1;
    for (; n < 5000; ++n) {
      const Outcome run = run_with_failing_write(kTarnwick, dir, n);
      fs::remove(dir / "stdout.txt");
      if (run.status == 0) break;
      const std::string name = "write " + std::to_string(n) + (d ? " long" : " short");
      const char* full =
          unified_failed || run.out.find(kUnified) != std::string::npos ? kUnified : kReport;
      (full == kReport ? report_failed : unified_failed) = true;
      EXPECT_EQ(run.status, 1) << name;
      EXPECT_EQ(run.out, message(std::string("could not write ") + full) + full +
                             ": No space left on device\n")
          << name;
      EXPECT_EQ(run.report, earlier.report) << name;
      EXPECT_EQ(run.unified, earlier.unified) << name;
      EXPECT_EQ(names_in(dir), names) << name;  // no new file left behind
    }
    EXPECT_TRUE(report_failed && unified_failed) << n;
    const Outcome last = run_in(dir);
    EXPECT_EQ(last.report, complete.report);
    EXPECT_EQ(last.unified, complete.unified);
  }
}

}  // namespace

namespace {

// A deck within the point limit whose arrays do not fit the memory the
// process may have ends in an orderly way.  Not built under the
// sanitizers, which need far more address space than the limit leaves.
#if !defined(__SANITIZE_ADDRESS__)
TEST(Memory, AllocationFailureEndsTheRunWithAMessage) {
  const int points = 400000;  // 4.4 million samples: about 18 MB per array
  std::string text = "memory limit\ndeck\nfixture\n" + std::to_string(points) + "\n";
  text.reserve(text.size() + points * 16);
  char line[48];
  for (int i = 0; i < points; ++i) {
    std::snprintf(line, sizeof line, "%.6f 1\n", 360.0 * i / (points - 1));
    text += line;
  }
  text += "AoverR\n2\n0 1\n360 1\nArea_factor\n1\nRatio_factor\n1\nTT_position\n360\n";
  const fs::path dir = scratch_dir();
  write_file(dir / kDeck, text);
  const std::string command =
      "cd '" + dir.string() + "' && ulimit -v 60000 && '" TARNWICK_BINARY "' > stdout.txt 2>&1";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(read_file(dir / "stdout.txt"),
            "\n Error:- main() - not enough memory for this deck \n");
  EXPECT_EQ(read_file(dir / kReport), "");
  EXPECT_EQ(read_file(dir / kUnified), "");
}
#endif

}  // namespace
