// Oxmere on hostile decks.  Every run either does its whole job (status 1)
// or stops with status 2 and one error line, and a stopped run leaves no
// unified data behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile_support.h"

using namespace hostile;

namespace {

const Program kOxmere{OXMERE_BINARY, "InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat",
                      "UnifiedData_Oxmereflow.dat", OXMERE_PRELOADABLE};

// A small complete deck: seven intervals per curve (control thetas 0, 51,
// ..., 357), values spread over lines, an empty title line, and the TT
// section at 360, where each curve's value is its last control value.
const std::string kDeck =
    "Seven intervals\nsecond title line\n\n"
    "7\n0.5 40 80.25\n120 160\n\n200 240 280\n"
    "A/R title line\n7\n0.05 0.9 1.8 2.7 3.6 4.5 5.4 6.3\n"
    "Area_factor line\n1.5\nRatio_factor deviation\n1.5\nTT_position\n360\n";

// A deck error ends the run with this status.
constexpr int kStopped = 2;

// The error line of an item of the deck, with where it stands.
std::string in_deck_at(const std::string& text, const std::string& where) {
  return message(text + " in " + kOxmere.deck + " " + where);
}
std::string at(int line, const std::string& word) {
  return "(line " + std::to_string(line) + ": \"" + word + "\")";
}
std::string ends(int line) { return "(the deck ends at line " + std::to_string(line) + ")"; }

TEST(OxmereHostile, SmallDeckCompletes) {
  // The deck the other cases alter is itself sound.
  const Outcome run = run_deck(kOxmere, kDeck);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string head =
      "Control Points are:\nTheta\t\tA\n0.000000\t0.500000\n51.000000\t40.000000\n";
  EXPECT_EQ(run.report.substr(0, head.size()), head);
  const std::string tail =
      "C absolute values at TT section\nC Theta\t\tArea(Q1)\tA/R(Q2)\n"
      "360.000000 \t 280.000000 \t 6.300000\n";
  ASSERT_GE(run.unified.size(), tail.size());
  EXPECT_EQ(run.unified.substr(run.unified.size() - tail.size()), tail);
}

TEST(OxmereHostile, DeckThatIsADirectoryCannotBeRead) {
  const fs::path dir = scratch_dir();
  fs::create_directory(dir / kOxmere.deck);
  const Outcome run = run_in(kOxmere, dir);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(
      run.out,
      message("the Area interval count could not be read from InputForOxmereflow.dat (line 1)") +
          "InputForOxmereflow.dat: Is a directory\n");
  EXPECT_FALSE(fs::exists(dir / kOxmere.report));
  EXPECT_FALSE(fs::exists(dir / kOxmere.unified));
}

TEST(OxmereHostile, CrlfLineEndsReadLikeLineFeeds) {
  const Outcome lf = run_deck(kOxmere, kDeck, "lf");
  const Outcome crlf_run = run_deck(kOxmere, crlf(kDeck), "crlf");
  ASSERT_EQ(lf.status, 1);
  ASSERT_NE(lf.unified, "");
  expect_same_run(lf, crlf_run, 1);
}

TEST(OxmereHostile, TabsAndBlanksBeforeNumbersReadLikeNewlines) {
  // Every number read passes over any white space first, tabs included, so
  // these decks give the files of their plain forms.  A line of white space
  // only, between a title line and its count, is passed over too.
  const std::string tabbed =
      "Seven intervals\nsecond title line\n\n"
      "\t 7\t\n\t0.5\t40 \t80.25\n\t120\t160\n\t\n200\t240 280\n"
      "A/R title line\n\t\n \t7\n\t0.05\t0.9 1.8\t2.7 3.6 4.5 5.4 6.3\n"
      "Area_factor line\n\t1.5\nRatio_factor deviation\n \t1.5\nTT_position\n\t\t360\n";
  const std::string example = read_file(OXMERE_EXAMPLE);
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
    const Outcome plain = run_deck(kOxmere, c.plain, "plain");
    const Outcome run = run_deck(kOxmere, c.tabbed, "tabbed");
    ASSERT_EQ(plain.status, 1) << c.name;
    ASSERT_NE(plain.unified, "") << c.name;
    expect_same_run(plain, run, 1, c.name);
  }
}

TEST(OxmereHostile, NulByteInFreeTextIsJustACharacter) {
  const Outcome plain = run_deck(kOxmere, kDeck, "plain");
  ASSERT_EQ(plain.status, 1);
  const std::string nul(1, '\0');
  for (const std::string& deck :
       {replaced(kDeck, "second title", "second" + nul + "title"),
        replaced(kDeck, "A/R title", "A/R" + nul + "title"),
        replaced(kDeck, "Ratio_factor deviation", "Ratio_factor devi" + nul + "ation"),
        replaced(kDeck, "TT_position", "TT_" + nul + "position")}) {
    const Outcome run = run_deck(kOxmere, deck, "nul");
    expect_same_run(plain, run, 1);
  }
}

TEST(OxmereHostile, NulByteWhereANumberBelongsStopsTheRun) {
  // A number ends at white space or the end of the deck, so a NUL right
  // after one makes that item not a number; the line shows it as '?'.
  const std::string nul(1, '\0');
  const StopCase cases[] = {
      {"inside a value", replaced(kDeck, "80.25", "80" + nul + ".25"),
       in_deck_at("Area control value 3 of 8 is not a number", at(5, "80?.25"))},
      {"after the count", replaced(kDeck, "\n7\n", "\n7" + nul + "\n"),
       in_deck_at("the Area interval count is not a number", at(4, "7?"))},
      {"as the A/R count", replaced(kDeck, "A/R title line\n7", "A/R title line\n" + nul),
       in_deck_at("the A/R interval count is not a number", at(10, "?"))},
      {"before the factor",
       replaced(kDeck, "Area_factor line\n1.5", "Area_factor line\n" + nul + "1.5"),
       in_deck_at("the Area deviation factor is not a number", at(13, "?1.5"))},
      // The word is cut at 40 bytes before its NULs are shown.
      {"in a long word",
       replaced(kDeck, "TT_position\n360", "TT_position\n" + std::string(39, '3') + nul + nul),
       in_deck_at("the TT section position is not a number", at(17, std::string(39, '3') + "?"))},
  };
  for (const StopCase& c : cases) expect_stops(kOxmere, kStopped, c);
}

TEST(OxmereHostile, DeckCutInTheMiddleOfANumber) {
  const StopCase cases[] = {
      // The digits before the cut are a number of their own; the item after
      // it is missing.
      {"inside an Area value", cut_after(kDeck, "80.2"),
       in_deck_at("Area control value 4 of 8 is missing", ends(5))},
      {"inside an A/R value", cut_after(kDeck, "0.05 0.9 1."),
       in_deck_at("A/R control value 4 of 8 is missing", ends(11))},
      // The deck ends inside the count.
      {"after the sign of the A/R count", cut_after(kDeck, "A/R title line\n", "-"),
       in_deck_at("the A/R interval count is missing", ends(10))},
      {"after the sign of a factor", cut_after(kDeck, "Ratio_factor deviation\n", "-"),
       in_deck_at("the A/R deviation factor is not a number", at(15, "-"))},
  };
  for (const StopCase& c : cases) expect_stops(kOxmere, kStopped, c);
}

TEST(OxmereHostile, CountsOutsideTheRange) {
  const std::string range = " must be a whole number from 1 to 360";
  const std::string area_count = "\n\n7\n";
  const std::string ratio_count = "A/R title line\n7";
  std::vector<StopCase> cases;
  for (const char* count : {"0", "-1", "361", "10001", "2147483647", "2147483648", "99999999999"}) {
    cases.push_back({count, replaced(kDeck, area_count, "\n\n" + std::string(count) + "\n"),
                     in_deck_at("the Area interval count" + range, at(4, count))});
    cases.push_back({count, replaced(kDeck, ratio_count, "A/R title line\n" + std::string(count)),
                     in_deck_at("the A/R interval count" + range, at(10, count))});
  }
  for (const StopCase& c : cases) expect_stops(kOxmere, kStopped, c);
}

// A full disk at the first and at the last write of a run: the report's
// and the unified data file's.  Either leaves no part of the new unified
// data: both files stay the earlier run's (of another deck), whole.
TEST(OxmereHostile, AFullDiskIsAnErrorAndLeavesNoUnifiedData) {
  const Outcome plain = run_deck(kOxmere, kDeck, "plain");
  ASSERT_EQ(plain.status, 1);
  const std::string earlier_deck = replaced(kDeck, "0.5", "0.75");
  const fs::path dir = scratch_dir("full");
  write_file(dir / kOxmere.deck, earlier_deck);
  const Outcome earlier = run_in(kOxmere, dir);
  ASSERT_EQ(earlier.status, 1);
  ASSERT_NE(earlier.report, plain.report);
  write_file(dir / kOxmere.deck, kDeck);
  long writes = 0;  // the run's writes to files: the failure past the last one lets it complete
  while (writes < 1000 && run_with_failing_write(kOxmere, dir, writes + 1).status != 1) ++writes;
  ASSERT_GE(writes, 2);
  write_file(dir / kOxmere.deck, earlier_deck);
  ASSERT_EQ(run_in(kOxmere, dir).status, 1);
  write_file(dir / kOxmere.deck, kDeck);
  for (const long n : {1L, writes}) {
    const char* full = n == 1 ? kOxmere.report : kOxmere.unified;
    const Outcome run = run_with_failing_write(kOxmere, dir, n);
    EXPECT_EQ(run.status, 2) << full;
    EXPECT_EQ(run.out, message(std::string("could not write ") + full) + full +
                           ": No space left on device\n")
        << full;
    EXPECT_EQ(run.report, earlier.report) << full;
    EXPECT_EQ(run.unified, earlier.unified) << full;
  }
}

}  // namespace
