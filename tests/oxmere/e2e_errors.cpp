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

std::string error(const std::string& what) {
  return "\n Error:- main() - " + what + " InputForOxmereflow.dat \n";
}

std::string values(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(i) + ".5 ";
  return text + "\n";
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
        BrokenDeck{"empty", "", error("the Area interval count is missing in")},
        BrokenDeck{"count_not_a_number", kTitles + "ten\n" + values(11),
                   error("the Area interval count is not a number in")},
        BrokenDeck{"count_zero", kTitles + "0\n1\n" + kRatio + kTail,
                   error("the Area interval count " + kCountRange)},
        BrokenDeck{"count_negative", kTitles + "-3\n", error("the Area interval count " + kCountRange)},
        BrokenDeck{"count_beyond_int", kTitles + "99999999999\n" + values(11),
                   error("the Area interval count " + kCountRange)},
        // Above 360 intervals every control theta would be 0.
        BrokenDeck{"count_above_360", kTitles + "361\n" + values(362) + "A/R values\n",
                   error("the Area interval count " + kCountRange)},
        BrokenDeck{"count_10001", kTitles + "10001\n" + values(10002),
                   error("the Area interval count " + kCountRange)},
        BrokenDeck{"ratio_count_above_360",
                   kTitles + kArea + "A/R values\n  720\n0.5 8.7 17.4 27.9 35.1 43.8 52.6 60\n" + kTail,
                   error("the A/R interval count " + kCountRange)},
        // The limit itself is accepted: the run goes on to the values.
        BrokenDeck{"count_at_limit", kTitles + "360\n",
                   error("Area control value 1 of 361 is missing in")},
        BrokenDeck{"value_not_a_number", kTitles + "10\n5 310 640 x\n",
                   error("Area control value 4 of 11 is not a number in")},
        BrokenDeck{"values_end_early", kTitles + "10\n5 310 640\n",
                   error("Area control value 4 of 11 is missing in")},
        BrokenDeck{"ratio_count_zero", kTitles + kArea + "A/R values\n0\n60\n" + kTail,
                   error("the A/R interval count " + kCountRange)},
        BrokenDeck{"ratio_values_end_early", kTitles + kArea + "A/R values\n7\n0.5 8.7\n",
                   error("A/R control value 3 of 8 is missing in")},
        BrokenDeck{"area_factor_missing", kTitles + kArea + kRatio + "Area factor\n",
                   error("the Area deviation factor is missing in")},
        BrokenDeck{"area_factor_not_a_number", kTitles + kArea + kRatio + "Area factor\nhigh\n",
                   error("the Area deviation factor is not a number in")},
        // A one-word title line before the A/R factor swallows the factor's
        // line, and the read meets the next title instead.
        BrokenDeck{"one_word_ratio_title",
                   kTitles + kArea + kRatio + "Area factor\n1.25\nFactor\n1.5\nTT position\n288\n",
                   error("the A/R deviation factor is not a number in")},
        BrokenDeck{"tt_missing",
                   kTitles + kArea + kRatio + "Area factor\n1.25\nA/R factor\n1.5\nTT position\n",
                   error("the TT section position is missing in")},
        // A count line holds nothing after the integer: a comment there is
        // read as the first control value.
        BrokenDeck{"comment_after_count", kTitles + "10 intervals\n" + values(11),
                   error("Area control value 1 of 11 is not a number in")}),
    [](const ::testing::TestParamInfo<BrokenDeck>& info) { return std::string(info.param.name); });

TEST(DeckReadError, ADeckThatCannotBeReadIsReported) {
  const fs::path dir = scratch_dir();
  fs::create_directory(dir / kDeck);  // opens, but every read fails
  const Outcome r = run_in(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, error("the Area interval count could not be read from"));
  EXPECT_TRUE(fs::is_regular_file(dir / kReport));
  EXPECT_EQ(r.report, "");
  EXPECT_EQ(r.unified, "");
}

struct OpenCase {
  const char* name;
  bool deck;            // the deck exists
  bool report_blocked;  // a folder stands where the report goes
  bool unified_blocked;
  int messages;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class FailedOpens : public ::testing::TestWithParam<OpenCase> {};

// Every open is attempted, each failure is reported once, and the files
// that did open are left empty.
TEST_P(FailedOpens, AreEachReportedAndEndTheRunWithStatus2) {
  const OpenCase& c = GetParam();
  const fs::path dir = scratch_dir();
  if (c.deck) write_file(dir / kDeck, kTitles + kArea + kRatio + kTail);
  if (c.report_blocked) fs::create_directory(dir / kReport);
  if (c.unified_blocked) fs::create_directory(dir / kUnified);
  const Outcome r = run_in(dir);
  EXPECT_EQ(r.status, 2);
  std::string expected;
  for (int i = 0; i < c.messages; ++i) expected += "File can't be open:\n";
  EXPECT_EQ(r.out, expected);
  if (!c.report_blocked) {
    EXPECT_TRUE(fs::is_regular_file(dir / kReport));
    EXPECT_EQ(r.report, "");
  }
  if (!c.unified_blocked) {
    EXPECT_TRUE(fs::is_regular_file(dir / kUnified));
    EXPECT_EQ(r.unified, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Opens, FailedOpens,
                         ::testing::Values(OpenCase{"no_deck", false, false, false, 1},
                                           OpenCase{"report", true, true, false, 1},
                                           OpenCase{"unified", true, false, true, 1},
                                           OpenCase{"all_three", false, true, true, 3}),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                           return std::string(info.param.name);
                         });

class WriteFailures : public ::testing::TestWithParam<const char*> {};

// An output file on a full device: the writes fail, the run says so and
// ends with status 2.
TEST_P(WriteFailures, AreReportedAndEndTheRunWithStatus2) {
  const std::string name = GetParam();
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const fs::path dir = scratch_dir();
  write_file(dir / kDeck, kTitles + kArea + kRatio + kTail);
  fs::create_symlink("/dev/full", dir / name);
  const Outcome r = run_in(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "\n Error:- main() - could not write " + name + " \n");
  // The unified data are written only after the report is out; a report
  // that did go out is whole.
  if (name == kReport) {
    EXPECT_TRUE(fs::is_regular_file(dir / kUnified));
    EXPECT_EQ(r.unified, "");
  } else {
    EXPECT_NE(r.report.find("\nUnified Area After removing duplicates\n"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WriteFailures, ::testing::Values(kReport, kUnified),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, 7);
                         });

}  // namespace
