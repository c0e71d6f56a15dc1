// Tarnwick on hostile decks.  Every run either does its whole job or stops
// with status 1 and one error line, and a stopped run leaves the unified
// data file empty.
#include <gtest/gtest.h>

#include <string>

#include "hostile_support.h"

using namespace hostile;

namespace {

const Program kTarnwick{TARNWICK_BINARY, "InputForTarnwickflow.dat",
                        "Area_A_overR_Tarnwickflow.dat", "UnifiedData_Tarnwickflow.dat"};

// A small complete deck: the Area curve theta / 2 through three knots, the
// A/R curve the constant 2.
const std::string kDeck =
    "Straight lines\nsecond header line\nthird header line\n"
    "3\n0\t0\n180\t90\n360\t180\n"
    "AoverR_points\n2\n0\t2\n360\t2\n"
    "Area_factor\n1.0\nRatio_factor\n1.0\nTT_position\n360\n";

// A deck error ends the run with this status.
constexpr int kStopped = 1;

// The error line of a deck item, ending with where it stands.
std::string in_deck_at(const std::string& text, const std::string& place) {
  return message(text + " in " + kTarnwick.deck + " " + place);
}

TEST(TarnwickHostile, SmallDeckCompletes) {
  // The deck the other cases alter is itself sound.
  const Outcome run = run_deck(kTarnwick, kDeck);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.unified.find("360.000000 \t 180.000000 \t 2.000000\n"), std::string::npos);
}

TEST(TarnwickHostile, DeckThatIsADirectoryCannotBeRead) {
  const fs::path dir = scratch_dir();
  fs::create_directory(dir / kTarnwick.deck);
  const Outcome run = run_in(kTarnwick, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.out,
      message("the Area point count could not be read from InputForTarnwickflow.dat (line 1)") +
          "InputForTarnwickflow.dat: Is a directory\n");
  EXPECT_FALSE(fs::exists(dir / kTarnwick.report));
  EXPECT_FALSE(fs::exists(dir / kTarnwick.unified));
}

TEST(TarnwickHostile, CrlfLineEndsReadLikeLineFeeds) {
  const std::string example = read_file(TARNWICK_EXAMPLE);
  for (const std::string& deck : {kDeck, example}) {
    const Outcome lf = run_deck(kTarnwick, deck, "lf");
    const Outcome crlf_run = run_deck(kTarnwick, crlf(deck), "crlf");
    ASSERT_EQ(lf.status, 0);
    ASSERT_NE(lf.unified, "");
    expect_same_run(lf, crlf_run, 0);
  }
}

TEST(TarnwickHostile, TabsAndBlanksBeforeNumbersReadLikeNewlines) {
  // Every number read passes over any white space first, tabs included, so
  // these decks give the files of their plain forms.
  const std::string tabbed =
      "Straight lines\nsecond header line\nthird header line\n"
      "\t3\t\n\t0 \t0\n180\t \t90\n \t360\t180\n"
      "AoverR_points\n\t \n \t 2\t\n\t0\t2\n360\t\t2\n"
      "Area_factor\n\t1.0\nRatio_factor\n \t1.0\nTT_position\n\t\t360\n";
  const std::string example = read_file(TARNWICK_EXAMPLE);
  const struct {
    const char* name;
    std::string plain;
    std::string tabbed;
  } cases[] = {
      {"small deck", kDeck, tabbed},
      {"example, tabs first", example, indented(example, "\t \t")},
      {"example, blanks first", example, indented(example, "  \t")},
  };
  for (const auto& c : cases) {
    const Outcome plain = run_deck(kTarnwick, c.plain, "plain");
    const Outcome run = run_deck(kTarnwick, c.tabbed, "tabbed");
    ASSERT_EQ(plain.status, 0) << c.name;
    ASSERT_NE(plain.unified, "") << c.name;
    expect_same_run(plain, run, 0, c.name);
  }
}

TEST(TarnwickHostile, NulByteInFreeTextIsJustACharacter) {
  const Outcome plain = run_deck(kTarnwick, kDeck, "plain");
  ASSERT_EQ(plain.status, 0);
  const std::string nul(1, '\0');
  for (const std::string& deck :
       {replaced(kDeck, "second header", "second" + nul + "header"),
        replaced(kDeck, "AoverR_points", "AoverR" + nul + "points"),
        replaced(kDeck, "Ratio_factor\n", "Ratio_factor " + nul + "\n")}) {
    const Outcome run = run_deck(kTarnwick, deck, "nul");
    expect_same_run(plain, run, 0);
  }
}

TEST(TarnwickHostile, NulByteWhereANumberBelongsStopsTheRun) {
  const std::string nul(1, '\0');
  const StopCase cases[] = {
      // A NUL is no white space: the number it runs on from is refused, and
      // the word shows it as '?'.
      {"inside a value", replaced(kDeck, "180\t90", "180\t9" + nul + "0"),
       in_deck_at("the value of Area control point 2 is not a number", "(line 6: \"9?0\")")},
      {"before a theta", replaced(kDeck, "180\t90", nul + "180\t90"),
       in_deck_at("the theta of Area control point 2 is not a number", "(line 6: \"?180\")")},
      {"after the count", replaced(kDeck, "\n3\n", "\n3" + nul + "\n"),
       in_deck_at("the Area point count is not a number", "(line 4: \"3?\")")},
      {"as the A/R count", replaced(kDeck, "AoverR_points\n2", "AoverR_points\n" + nul),
       in_deck_at("the A/R point count is not a number", "(line 9: \"?\")")},
      {"before the position", replaced(kDeck, "TT_position\n360", "TT_position\n" + nul + "360"),
       in_deck_at("the TT section position is not a number", "(line 17: \"?360\")")},
  };
  for (const StopCase& c : cases) expect_stops(kTarnwick, kStopped, c);
}

TEST(TarnwickHostile, DeckCutInTheMiddleOfANumber) {
  const StopCase cases[] = {
      // The digits before the cut are a number of their own; the item after
      // it is missing.
      {"inside an Area value", cut_after(kDeck, "180\t9"),
       in_deck_at("the theta of Area control point 3 is missing", "(the deck ends at line 6)")},
      {"inside an A/R theta", cut_after(kDeck, "AoverR_points\n2\n0\t2\n36"),
       in_deck_at("the value of A/R control point 2 is missing", "(the deck ends at line 11)")},
      {"after a sign", cut_after(kDeck, "Area_factor\n", "-"),
       in_deck_at("the Area deviation factor is not a number", "(line 13: \"-\")")},
      {"after the sign of the A/R count", cut_after(kDeck, "AoverR_points\n", "-"),
       in_deck_at("the A/R point count is not a number", "(line 9: \"-\")")},
      {"inside the factor label", cut_after(kDeck, "Ratio_fa"),
       in_deck_at("the A/R deviation factor is missing", "(the deck ends at line 14)")},
  };
  for (const StopCase& c : cases) expect_stops(kTarnwick, kStopped, c);
}

TEST(TarnwickHostile, CountsOutsideTheRange) {
  const std::string range = " must be a whole number from 2 to 1000000";
  const auto area = [&](const char* count) {
    return in_deck_at("the Area point count" + range, std::string("(line 4: \"") + count + "\")");
  };
  const auto ratio = [&](const char* count) {
    return in_deck_at("the A/R point count" + range, std::string("(line 9: \"") + count + "\")");
  };
  const StopCase cases[] = {
      {"Area -2147483648", replaced(kDeck, "\n3\n", "\n-2147483648\n"), area("-2147483648")},
      {"Area 2147483648", replaced(kDeck, "\n3\n", "\n2147483648\n"), area("2147483648")},
      {"A/R -1", replaced(kDeck, "AoverR_points\n2", "AoverR_points\n-1"), ratio("-1")},
      {"A/R 1", replaced(kDeck, "AoverR_points\n2", "AoverR_points\n1"), ratio("1")},
      {"A/R 2147483647", replaced(kDeck, "AoverR_points\n2", "AoverR_points\n2147483647"),
       ratio("2147483647")},
      {"A/R 99999999999", replaced(kDeck, "AoverR_points\n2", "AoverR_points\n99999999999"),
       ratio("99999999999")},
  };
  for (const StopCase& c : cases) expect_stops(kTarnwick, kStopped, c);
}

TEST(TarnwickHostile, ExtraListsMatchThetasByValueNotBySpelling) {
  // The Extra lists look each theta up in the other curve's Total list by
  // value: -0 equals 0, and 1.8e2 equals 180, so only the Area thetas 90 and
  // 270 are extra, and the A/R curve (the constant 2) gains them.
  const Outcome run = run_deck(kTarnwick, deck_file("tarnwick_shared_thetas.dat"));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  const std::string sections =
      "\nExtra Area \n90.000000 \t \t 45.000000\n270.000000 \t \t 135.000000\n"
      "\nExtra AoverR \n"
      "\nUnified Area \n-0.000000 \t \t 0.000000\n90.000000 \t \t 45.000000\n180.000000 \t \t "
      "90.000000\n"
      "270.000000 \t \t 135.000000\n360.000000 \t \t 180.000000\n"
      "\nUnified AoverR \n0.000000 \t \t 2.000000\n90.000000 \t \t 2.000000\n180.000000 \t \t "
      "2.000000\n"
      "270.000000 \t \t 2.000000\n360.000000 \t \t 2.000000\n";
  EXPECT_NE(run.report.find(sections), std::string::npos) << run.report;
  EXPECT_EQ(run.unified,
            "C Normalized values\nTheta\t\tArea(Q1)\tArea/R(Q2)\n"
            "-0.000000 \t 0.000000\t1.000000\n90.000000 \t 0.250000\t1.000000\n"
            "180.000000 \t 0.500000\t1.000000\n270.000000 \t 0.750000\t1.000000\n"
            "360.000000 \t 1.000000\t1.000000\n"
            "C absolute values at TT section\nC Theta\t\tArea(Q1)\tA/R(Q2)\n"
            "360.000000 \t 180.000000 \t 2.000000\n");
}

}  // namespace
