// Where a deck error stands: the line and the word found there, as the deck
// error lines of both programs show it.
#include <gtest/gtest.h>

#include <string>

#include "common/deck_reader.h"

namespace {

using flow::deck_place;
using flow::DeckPlace;

struct PlaceCase {
  std::string text;
  long start;
  DeckPlace kind;
  std::string place;
};

TEST(DeckPlace, NamesTheLineAndTheWordFound) {
  const PlaceCase cases[] = {
      {"a\nb\n350,5 x\n", 4, DeckPlace::word, "(line 3: \"350,5\")"},
      {"a\nb\n350,5 x\n", 3, DeckPlace::word,
       "(line 3: \"350,5\")"},  // from the line end before it
      {"a\n\n\n\t 2,5\tz", 2, DeckPlace::word, "(line 4: \"2,5\")"},
      {"1\n" + std::string(45, 'w') + "\n", 1, DeckPlace::word,
       "(line 2: \"" + std::string(40, 'w') + "\")"},
      {std::string("x\n9\0"
                   "0\x7f\xc3\xa9\n",
                   9),
       2, DeckPlace::word, "(line 2: \"9?0???\")"},
      {std::string(2000, 'h') + "\n3.0", 2000, DeckPlace::word, "(line 2: \"3.0\")"},
      {"a\nb\n", 4, DeckPlace::deck_end, "(the deck ends at line 3)"},
      {"a\nb", 3, DeckPlace::deck_end, "(the deck ends at line 2)"},
      {"", 0, DeckPlace::deck_end, "(the deck ends at line 1)"},
      {"", 0, DeckPlace::line, "(line 1)"},
      {"a\nb\n  c", 4, DeckPlace::line, "(line 3)"},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(deck_place(c.text, c.start, c.kind), c.place) << c.text;
  }
}

// Half a unit in the last typed decimal, which the suspect stations' floor
// carries: from the number's digits after the point and its exponent.
TEST(TypedHalfUnit, FromTheDecimalsTypedAndTheExponent) {
  const std::pair<const char*, double> cases[] = {
      {"1663.03", 0.005}, {"  \t4.00\n", 0.005}, {"37", 0.5},   {"5.", 0.5},
      {"-0.0500", 5e-5},  {"+12.5 9", 0.05},     {"1.2e3", 50}, {"1e-2", 0.005},
      {"2.5E+1", 0.5},    {"0x1p3", 0},          {"1e", 0.5},
  };
  for (const auto& [text, half] : cases) {
    EXPECT_DOUBLE_EQ(flow::typed_half_unit(text, 0), half) << text;
  }
  // From where the read began: the second number of a line.
  EXPECT_DOUBLE_EQ(flow::typed_half_unit("10.0\t41.45\n", 4), 0.005);
}

}  // namespace
