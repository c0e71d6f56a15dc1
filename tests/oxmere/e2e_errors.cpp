// Failed runs of the Oxmere binary: broken decks, files that cannot be
// opened or written.  Every failure ends with status 2.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "e2e_support.h"

namespace {

using namespace oxmere_e2e;

const std::string kArea = "10\n5 310 640 980 1620 1700 2080 2430 2790 3150 3600\n";
const std::string kRatio = "A/R values\n7\n0.5 8.7 17.4 27.9 35.1 43.8 52.6 60\n";
const std::string kTail = "Area factor\n1.25\nA/R factor\n1.5\nTT position\n288\n";
const std::string kTitles = "one\ntwo\nthree\n";

// The error line of a deck error: what is wrong with which item, then where
// it stands.
std::string error(const std::string& what, const std::string& where) {
  return "\n Error:- main() - " + what + " InputForOxmereflow.dat " + where + " \n";
}

// Where a word stands, and where a deck that ends too early ends.
std::string at(int line, const std::string& word) {
  return "(line " + std::to_string(line) + ": \"" + word + "\")";
}
std::string ends(int line) { return "(the deck ends at line " + std::to_string(line) + ")"; }

std::string values(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(i) + ".5 ";
  return text + "\n";
}

// A complete deck (lines 1 to 14) with its first `from` replaced by `to`.
const std::string kGood = kTitles + kArea + kRatio + kTail;
std::string with(const std::string& from, const std::string& to) {
  std::string deck = kGood;
  const std::size_t at = deck.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << from << "\" in the deck";
    return deck;
  }
  return deck.replace(at, from.size(), to);
}

struct BrokenDeck {
  const char* name;
  std::string deck;
  std::string message;
};

void PrintTo(const BrokenDeck& c, std::ostream* os) { *os << c.name; }

class BrokenDecks : public ::testing::TestWithParam<BrokenDeck> {};

// The run stops before any stage with one error line, and both output
// files are left empty.
TEST_P(BrokenDecks, StopTheRunWithOneMessageAndEmptyOutputs) {
  const BrokenDeck& c = GetParam();
  const fs::path dir = scratch_dir();
  write_file(dir / kDeck, c.deck);
  const Outcome r = run_in(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, c.message);
  EXPECT_TRUE(fs::exists(dir / kReport));
  EXPECT_EQ(r.report, "");
  EXPECT_EQ(r.unified, "");
}

const std::string kCountRange = "must be a whole number from 1 to 360 in";

INSTANTIATE_TEST_SUITE_P(
    Decks, BrokenDecks,
    ::testing::Values(
        BrokenDeck{"empty", "", error("the Area interval count is missing in", ends(1))},
        BrokenDeck{"count_not_a_number", kTitles + "ten\n" + values(11),
                   error("the Area interval count is not a number in", at(4, "ten"))},
        BrokenDeck{"count_zero", kTitles + "0\n1\n" + kRatio + kTail,
                   error("the Area interval count " + kCountRange, at(4, "0"))},
        BrokenDeck{"count_negative", kTitles + "-3\n",
                   error("the Area interval count " + kCountRange, at(4, "-3"))},
        BrokenDeck{"count_beyond_int", kTitles + "99999999999\n" + values(11),
                   error("the Area interval count " + kCountRange, at(4, "99999999999"))},
        // Above 360 intervals every control theta would be 0.
        BrokenDeck{"count_above_360", kTitles + "361\n" + values(362) + "A/R values\n",
                   error("the Area interval count " + kCountRange, at(4, "361"))},
        BrokenDeck{"count_10001", kTitles + "10001\n" + values(10002),
                   error("the Area interval count " + kCountRange, at(4, "10001"))},
        BrokenDeck{"ratio_count_above_360", with("A/R values\n7\n", "A/R values\n  720\n"),
                   error("the A/R interval count " + kCountRange, at(7, "720"))},
        // The limit itself is accepted: the run goes on to the values.
        BrokenDeck{"count_at_limit", kTitles + "360\n",
                   error("Area control value 1 of 361 is missing in", ends(5))},
        BrokenDeck{"value_not_a_number", kTitles + "10\n5 310 640 x\n",
                   error("Area control value 4 of 11 is not a number in", at(5, "x"))},
        BrokenDeck{"values_end_early", kTitles + "10\n5 310 640\n",
                   error("Area control value 4 of 11 is missing in", ends(6))},
        BrokenDeck{"ratio_count_zero", kTitles + kArea + "A/R values\n0\n60\n" + kTail,
                   error("the A/R interval count " + kCountRange, at(7, "0"))},
        BrokenDeck{"ratio_values_end_early", kTitles + kArea + "A/R values\n7\n0.5 8.7\n",
                   error("A/R control value 3 of 8 is missing in", ends(9))},
        BrokenDeck{"area_factor_missing", kTitles + kArea + kRatio + "Area factor\n",
                   error("the Area deviation factor is missing in", ends(10))},
        BrokenDeck{"area_factor_not_a_number", kTitles + kArea + kRatio + "Area factor\nhigh\n",
                   error("the Area deviation factor is not a number in", at(10, "high"))},
        // A one-word title line before the A/R factor swallows the factor's
        // line, and the read meets the next title instead.
        BrokenDeck{"one_word_ratio_title",
                   kTitles + kArea + kRatio + "Area factor\n1.25\nFactor\n1.5\nTT position\n288\n",
                   error("the A/R deviation factor is not a number in", at(13, "TT"))},
        BrokenDeck{"tt_missing",
                   kTitles + kArea + kRatio + "Area factor\n1.25\nA/R factor\n1.5\nTT position\n",
                   error("the TT section position is missing in", ends(14))},
        BrokenDeck{"tt_missing_no_line_end",
                   kTitles + kArea + kRatio + "Area factor\n1.25\nA/R factor\n1.5\nTT position",
                   error("the TT section position is missing in", ends(13))},
        // A count line holds nothing after the integer: a comment there is
        // read as the first control value.
        BrokenDeck{"comment_after_count", kTitles + "10 intervals\n" + values(11),
                   error("Area control value 1 of 11 is not a number in", at(4, "intervals"))},
        // A number ends at white space or the end of the deck: a decimal
        // comma, or a count written with decimals, is not a number, and the
        // line names the item where it stands.
        BrokenDeck{"tt_decimal_comma", with("\n288\n", "\n350,5\n"),
                   error("the TT section position is not a number in", at(14, "350,5"))},
        BrokenDeck{"area_factor_decimal_comma", with("\n1.25\n", "\n2,5\n"),
                   error("the Area deviation factor is not a number in", at(10, "2,5"))},
        BrokenDeck{"ratio_factor_decimal_comma", with("\n1.5\n", "\n1,5\n"),
                   error("the A/R deviation factor is not a number in", at(12, "1,5"))},
        BrokenDeck{"value_decimal_comma", with(" 640 ", " 38,62 "),
                   error("Area control value 3 of 11 is not a number in", at(5, "38,62"))},
        BrokenDeck{"ratio_value_glued", with(" 27.9 ", " 27.9;35.1 "),
                   error("A/R control value 4 of 8 is not a number in", at(8, "27.9;35.1"))},
        BrokenDeck{"count_with_decimals", with("\n10\n", "\n7.0\n"),
                   error("the Area interval count is not a number in", at(4, "7.0"))},
        BrokenDeck{"ratio_count_with_decimals", with("\n7\n", "\n7.0\n"),
                   error("the A/R interval count is not a number in", at(7, "7.0"))},
        // Every number must be finite.
        BrokenDeck{"value_nan", with(" 310 ", " nan "),
                   error("Area control value 2 of 11 is not a finite number in", at(5, "nan"))},
        BrokenDeck{"value_inf", with(" 310 ", " -inf "),
                   error("Area control value 2 of 11 is not a finite number in", at(5, "-inf"))},
        BrokenDeck{"value_too_large", with(" 8.7 ", " 1e309 "),
                   error("A/R control value 2 of 8 is not a finite number in", at(8, "1e309"))},
        BrokenDeck{"ratio_value_infinity", with(" 60\n", " Infinity\n"),
                   error("A/R control value 8 of 8 is not a finite number in", at(8, "Infinity"))},
        BrokenDeck{"factor_too_large", with("\n1.5\n", "\n1e39\n"),
                   error("the A/R deviation factor is not a finite number in", at(12, "1e39"))},
        BrokenDeck{"area_factor_nan", with("\n1.25\n", "\nNaN\n"),
                   error("the Area deviation factor is not a finite number in", at(10, "NaN"))},
        BrokenDeck{"tt_nan", with("\n288\n", "\nnan\n"),
                   error("the TT section position is not a finite number in", at(14, "nan"))},
        BrokenDeck{"tt_inf", with("\n288\n", "\ninf\n"),
                   error("the TT section position is not a finite number in", at(14, "inf"))},
        // The word shown is cut at 40 bytes.
        BrokenDeck{
            "long_word", with(" 310 ", " " + std::string(50, 'w') + " "),
            error("Area control value 2 of 11 is not a number in", at(5, std::string(40, 'w')))},
        // Lines are counted by line ends, whatever their length: the first
        // title line of 1500 characters takes two of the three line skips.
        BrokenDeck{"long_title_line", std::string(1500, 't') + "\n" + kGood.substr(4),
                   error("the Area interval count is not a number in", at(3, "three"))}),
    [](const ::testing::TestParamInfo<BrokenDeck>& info) { return std::string(info.param.name); });

TEST(DeckReadError, ADeckThatCannotBeReadIsReported) {
  const fs::path dir = scratch_dir();
  fs::create_directory(dir / kDeck);  // opens, but every read fails
  const Outcome r = run_in(dir);
  EXPECT_EQ(r.status, 2);
  // The system's reason follows; a deck that cannot be read is the
  // environment's fault, so no output is made.
  EXPECT_EQ(r.out, error("the Area interval count could not be read from", "(line 1)") + kDeck +
                       ": Is a directory\n");
  EXPECT_FALSE(fs::exists(dir / kReport));
  EXPECT_FALSE(fs::exists(dir / kUnified));
}

struct OpenCase {
  const char* name;
  bool deck;            // the deck exists
  bool report_blocked;  // a folder stands where the report goes
  bool unified_blocked;
  int messages;
  const char* lines;  // each "File can't be open:" and its reason
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class FailedOpens : public ::testing::TestWithParam<OpenCase> {};

// Every open is attempted, each failure is reported once with the file and
// the system's reason, and no output is made.
TEST_P(FailedOpens, AreEachReportedAndEndTheRunWithStatus2) {
  const OpenCase& c = GetParam();
  const fs::path dir = scratch_dir();
  if (c.deck) write_file(dir / kDeck, kTitles + kArea + kRatio + kTail);
  if (c.report_blocked) fs::create_directory(dir / kReport);
  if (c.unified_blocked) fs::create_directory(dir / kUnified);
  const Outcome r = run_in(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, c.lines);
  EXPECT_EQ(fs::is_directory(dir / kReport), c.report_blocked);
  EXPECT_EQ(fs::is_directory(dir / kUnified), c.unified_blocked);
  EXPECT_EQ(fs::exists(dir / kReport), c.report_blocked);
  EXPECT_EQ(fs::exists(dir / kUnified), c.unified_blocked);
}

INSTANTIATE_TEST_SUITE_P(
    Opens, FailedOpens,
    ::testing::Values(OpenCase{"no_deck", false, false, false, 1,
                               "File can't be open:\n"
                               "InputForOxmereflow.dat: No such file or directory\n"},
                      OpenCase{"report", true, true, false, 1,
                               "File can't be open:\n"
                               "Area_A_overR_Oxmereflow.dat: Is a directory\n"},
                      OpenCase{"unified", true, false, true, 1,
                               "File can't be open:\n"
                               "UnifiedData_Oxmereflow.dat: Is a directory\n"},
                      OpenCase{"all_three", false, true, true, 3,
                               "File can't be open:\n"
                               "InputForOxmereflow.dat: No such file or directory\n"
                               "File can't be open:\n"
                               "Area_A_overR_Oxmereflow.dat: Is a directory\n"
                               "File can't be open:\n"
                               "UnifiedData_Oxmereflow.dat: Is a directory\n"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// A full disk at any write of a run: each write to a file fails once in
// turn.  The run says which file it could not write and why, ends with
// status 2 and leaves no output in a folder that had none; the unified data
// are written only after the report is out, so their failures come last.
TEST(WriteFailures, AreReportedAndEndTheRunWithStatus2) {
  const fs::path dir = scratch_dir();
  write_file(dir / kDeck, kTitles + kArea + kRatio + kTail);
  const flow_test::Program oxmere{OXMERE_BINARY, kDeck, kReport, kUnified, OXMERE_PRELOADABLE};
  std::vector<std::string> failed;  // the file named by each failed run, in turn
  long n = 1;
  for (; n < 1000; ++n) {
    const Outcome r = flow_test::run_with_failing_write(oxmere, dir, n);
    fs::remove(dir / "stdout.txt");
    if (r.status == 1) break;
    const std::string name = r.out.find(kUnified) != std::string::npos ? kUnified : kReport;
    failed.push_back(name);
    EXPECT_EQ(r.status, 2) << n;
    EXPECT_EQ(r.out, "\n Error:- main() - could not write " + name + " \n" + name +
                         ": No space left on device\n")
        << n;
    EXPECT_EQ(flow_test::names_in(dir), std::vector<std::string>{kDeck}) << n;
  }
  ASSERT_GE(failed.size(), 2u);
  EXPECT_EQ(failed.front(), kReport);
  EXPECT_EQ(failed.back(), kUnified);
  EXPECT_TRUE(std::is_sorted(
      failed.begin(), failed.end(),
      [](const std::string& a, const std::string& b) { return a == kReport && b == kUnified; }));
  EXPECT_NE(read_file(dir / kReport).find("\nUnified Area After removing duplicates\n"),
            std::string::npos);
}

}  // namespace
