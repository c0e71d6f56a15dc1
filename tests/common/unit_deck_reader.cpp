// Where a deck error stands: the line and the word found there, as the deck
// error lines of both programs show it.
#include <gtest/gtest.h>

#include <cfloat>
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

// Each number as typed: its value, and half a unit of its last typed digit
// (the resolution the finding classes and the suspect stations' floor take
// in).
TEST(TypedNumber, HalfAUnitOfTheLastTypedDigit) {
  struct Case {
    const char* text;
    long double value;
    double resolution;
  };
  const Case cases[] = {
      {"993.95", 993.95L, 0.005},
      {"\t4.00", 4.0L, 0.005},  // trailing zeros are typed digits; a tab before is skipped
      {"2400", 2400.0L, 0.5},
      {"2400.0", 2400.0L, 0.05},
      {"-0.001", -0.001L, 0.0005},
      {"-0.0500", -0.05L, 5e-5},
      {"+7", 7.0L, 0.5},
      {"+12.5 9", 12.5L, 0.05},  // the next number on the line is not read
      {".25", 0.25L, 0.005},
      {"12.", 12.0L, 0.5},
      {"1e3", 1000.0L, 500},       // the exponent scales the last digit
      {"1.5e3", 1500.0L, 50},      // 0.5 x 10^(3 - 1)
      {"2.50E-2", 0.025L, 5e-5},   // 0.5 x 10^(-2 - 2)
      {"1e-2", 0.01L, 0.005},      // 0.5 x 10^-2
      {"2.5E+1", 25.0L, 0.5},      // 0.5 x 10^(1 - 1)
      {"1e", 1.0L, 0.5},           // "%f" reads it as 1; no exponent digits
      {"0x1.8p1", 3.0L, 0.0625},   // half the last hex digit: 0.5 x 2^(1 - 4)
      {"0x1p3", 8.0L, 4},          // 0.5 x 2^3: a hex number is typed to a digit too
      {"1e400", 1e400L, DBL_MAX},  // a unit beyond any double: the largest double
  };
  for (const Case& c : cases) {
    // As a deck holds it: after white space, before more text.
    const std::string text = std::string("count\n  ") + c.text + "\n360\n";
    const flow::TypedNumber typed = flow::typed_number(text, 6);
    EXPECT_EQ(typed.value, c.value) << c.text;
    EXPECT_DOUBLE_EQ(typed.resolution, c.resolution) << c.text;
  }
  // From where the read began: the second number of a line.
  const flow::TypedNumber second = flow::typed_number("10.0\t41.45\n", 4);
  EXPECT_EQ(second.value, 41.45L);
  EXPECT_DOUBLE_EQ(second.resolution, 0.005);
}

}  // namespace
