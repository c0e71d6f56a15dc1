// The deck readers, on decks held in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "stages.h"

namespace {

using oxmere::CurvePoint;
using oxmere::Status;

// A read-only stream over `text`, closed when the test ends.
struct Deck {
  explicit Deck(const std::string& text) : text(text) {
    file = fmemopen(this->text.data(), this->text.size(), "r");
  }
  ~Deck() {
    if (file != nullptr) std::fclose(file);
  }
  std::string rest() const {
    std::string out;
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) out += char(ch);
    return out;
  }
  std::string text;
  std::FILE* file = nullptr;
};

// A deck read through by every reader, in the order of a run.
struct Read {
  Status status = Status::ok;
  int area_intervals = 0;
  std::vector<CurvePoint> area;
  int ratio_intervals = 0;
  std::vector<CurvePoint> ratio;
  float area_factor = 0.0f;
  float ratio_factor = 0.0f;
  float tt_position = 0.0f;
};

Read read_deck(const std::string& text) {
  Deck deck(text);
  Read r;
  int got = 0;
  if ((r.status = oxmere::read_header_count(deck.file, &r.area_intervals)) != Status::ok) return r;
  r.area.resize(r.area_intervals + 1);
  r.status = oxmere::read_control_values(deck.file, r.area.data(), r.area_intervals + 1, &got);
  if (r.status != Status::ok) return r;
  if ((r.status = oxmere::read_line_count(deck.file, &r.ratio_intervals)) != Status::ok) return r;
  r.ratio.resize(r.ratio_intervals + 1);
  r.status = oxmere::read_control_values(deck.file, r.ratio.data(), r.ratio_intervals + 1, &got);
  if (r.status != Status::ok) return r;
  if ((r.status = oxmere::read_line_value(deck.file, &r.area_factor)) != Status::ok) return r;
  if ((r.status = oxmere::read_label_line_value(deck.file, &r.ratio_factor)) != Status::ok)
    return r;
  r.status = oxmere::read_label_value(deck.file, &r.tt_position);
  return r;
}

// Every layout freedom at once: empty title lines, values one per line and
// several per line with empty lines between, empty lines before a title,
// blanks and tabs before numbers.
TEST(DeckReaders, ReadAWholeDeckWhateverItsLineLayout) {
  const Read r = read_deck(
      "\n"
      "\n"
      "third title line\n"
      "   2   \n"
      "1.5\n"
      "\n"
      "2.5\t3.5e1\n"
      "\n"
      "\n"
      "A/R values\n"
      "\t1\n"
      "  -4 +8.25\n"
      "\n"
      "Area factor\n"
      "  1.75\n"
      "A/R factor, two words at least\n"
      "2\n"
      "TT\n"
      "-12.5\n");
  ASSERT_EQ(r.status, Status::ok);
  EXPECT_EQ(r.area_intervals, 2);
  ASSERT_EQ(r.area.size(), 3u);
  EXPECT_EQ(r.area[0].value, 1.5);
  EXPECT_EQ(r.area[1].value, 2.5);
  EXPECT_EQ(r.area[2].value, 35.0);
  EXPECT_EQ(r.area[2].theta, 360.0);
  EXPECT_EQ(r.ratio_intervals, 1);
  EXPECT_EQ(r.ratio[0].value, -4.0);
  EXPECT_EQ(r.ratio[1].value, 8.25);
  EXPECT_EQ(r.area_factor, 1.75f);
  EXPECT_EQ(r.ratio_factor, 2.0f);
  EXPECT_EQ(r.tt_position, -12.5f);
}

// The title line before the A/R deviation factor needs a second word: a
// lone word takes the white space after it, line end included, and the
// line skip then swallows the factor's own line.
TEST(DeckReaders, AOneWordTitleBeforeTheRatioFactorSwallowsTheNextLine) {
  {
    Deck deck("Factor\n1.5\nTT section\n270\n");
    float value = 0.0f;
    EXPECT_EQ(oxmere::read_label_line_value(deck.file, &value), Status::not_a_number);
  }
  {
    Deck deck("Factor\n1.5\n2.25\n");
    float value = 0.0f;
    EXPECT_EQ(oxmere::read_label_line_value(deck.file, &value), Status::ok);
    EXPECT_EQ(value, 2.25f);
  }
  {
    // Before the TT section position one word is enough.
    Deck deck("TT\n270\n");
    float value = 0.0f;
    EXPECT_EQ(oxmere::read_label_value(deck.file, &value), Status::ok);
    EXPECT_EQ(value, 270.0f);
  }
}

// A first word of any length is consumed whole; the deck reads as if no
// word had a length limit.
TEST(DeckReaders, LabelWordsOfAnyLengthAreConsumedWhole) {
  for (std::size_t length : {1u, 11u, 12u, 40u, 1500u, 5000u}) {
    const std::string word(length, 'W');
    {
      Deck deck(word + " factor\n1.25\n");
      float value = 0.0f;
      EXPECT_EQ(oxmere::read_label_line_value(deck.file, &value), Status::ok) << length;
      EXPECT_EQ(value, 1.25f) << length;
    }
    {
      Deck deck(word + "\n90\nnext\n");
      float value = 0.0f;
      EXPECT_EQ(oxmere::read_label_value(deck.file, &value), Status::ok) << length;
      EXPECT_EQ(value, 90.0f) << length;
      EXPECT_EQ(deck.rest(), "\nnext\n") << length;
    }
  }
}

// One line skip consumes at most 1023 characters: a title line of 1022
// characters is one title line, one of 1023 counts as two.
TEST(DeckReaders, ALineSkipTakesAtMost1023Characters) {
  const std::string fits(1022, 't');
  const std::string too_long(1023, 't');
  int count = 0;
  {
    Deck deck(fits + "\nsecond\nthird\n12\n");
    EXPECT_EQ(oxmere::read_header_count(deck.file, &count), Status::ok);
    EXPECT_EQ(count, 12);
  }
  {
    Deck deck(too_long + "\nsecond\nthird\n12\n");
    EXPECT_EQ(oxmere::read_header_count(deck.file, &count), Status::not_a_number);
    EXPECT_EQ(deck.rest(), "third\n12\n");
  }
  {
    Deck deck(too_long + "\n7\n");
    float value = 0.0f;
    EXPECT_EQ(oxmere::read_line_value(deck.file, &value), Status::ok);
    EXPECT_EQ(value, 7.0f);  // the skip ended before the line end
  }
}

struct CountCase {
  const char* text;
  Status status;
  int value;
  const char* rest;
};

class CountReading : public ::testing::TestWithParam<CountCase> {};

// Interval counts read as "%d" reads them, but a count beyond the int range
// is refused, and a count must end at white space or at the end of the
// deck: reading stops at the first character that is no digit, and any
// character there but white space makes the count not a number.
TEST_P(CountReading, ReadsLikeAnIntegerConversionAndRefusesOverflow) {
  const CountCase& c = GetParam();
  Deck deck(std::string("title\n") + c.text);
  int count = -777;
  EXPECT_EQ(oxmere::read_line_count(deck.file, &count), c.status);
  // A failed read leaves the count as it was.
  EXPECT_EQ(count, c.status == Status::ok ? c.value : -777);
  if (c.rest != nullptr) {
    EXPECT_EQ(deck.rest(), c.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CountReading,
    ::testing::Values(CountCase{"36\n", Status::ok, 36, "\n"},
                      CountCase{" \t\n\n +12 x", Status::ok, 12, " x"},
                      CountCase{"10.5\n", Status::not_a_number, 0, ".5\n"},
                      CountCase{"7.0\n8", Status::not_a_number, 0, ".0\n8"},
                      CountCase{"36,5\n", Status::not_a_number, 0, ",5\n"},
                      CountCase{"12x", Status::not_a_number, 0, "x"},
                      CountCase{"12\t\v\f\r\n", Status::ok, 12, "\t\v\f\r\n"},
                      CountCase{"99999999999e", Status::not_a_number, 0, "e"},
                      CountCase{"2147483647", Status::ok, 2147483647, ""},
                      CountCase{"-2147483648", Status::ok, -2147483647 - 1, ""},
                      CountCase{"-3", Status::ok, -3, ""},
                      CountCase{"2147483648", Status::out_of_range, 0, ""},
                      CountCase{"-2147483649", Status::out_of_range, 0, ""},
                      CountCase{"99999999999", Status::out_of_range, 0, ""},
                      CountCase{"000000000000000000000000036", Status::ok, 36, ""},
                      CountCase{"123456789012345678901234567890", Status::out_of_range, 0, ""},
                      CountCase{"ten\n", Status::not_a_number, 0, "ten\n"},
                      CountCase{"- 5", Status::not_a_number, 0, nullptr},
                      CountCase{"", Status::missing, 0, nullptr},
                      CountCase{"  \n\n", Status::missing, 0, nullptr},
                      CountCase{"+", Status::missing, 0, nullptr}));

TEST(DeckReaders, ControlValueFailuresSayWhichValue) {
  std::vector<CurvePoint> points(4);
  int read = -1;
  {
    Deck deck("1.0 2.0 x 4.0");
    EXPECT_EQ(oxmere::read_control_values(deck.file, points.data(), 4, &read),
              Status::not_a_number);
    EXPECT_EQ(read, 2);
  }
  {
    Deck deck("1.0\n2.0\n\n");
    EXPECT_EQ(oxmere::read_control_values(deck.file, points.data(), 4, &read), Status::missing);
    EXPECT_EQ(read, 2);
  }
  {
    Deck deck("");
    float value = 0.0f;
    EXPECT_EQ(oxmere::read_line_value(deck.file, &value), Status::missing);
    EXPECT_EQ(oxmere::read_label_line_value(deck.file, &value), Status::missing);
    EXPECT_EQ(oxmere::read_label_value(deck.file, &value), Status::missing);
  }
}

struct NumberCase {
  const char* text;
  Status status;
  double value;  // what was read, for Status::ok
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NumberEnds : public ::testing::TestWithParam<NumberCase> {};

// A control value (double) and a factor or position (float) end at white
// space or at the end of the deck, and must be finite.  Whatever the
// conversion takes stays taken: "1e" reads as 1.
TEST_P(NumberEnds, ValuesAndFactorsEndAtWhiteSpaceAndAreFinite) {
  const NumberCase& c = GetParam();
  {
    Deck deck(c.text);
    CurvePoint point{-1.0, -1.0};
    int read = -1;
    EXPECT_EQ(oxmere::read_control_values(deck.file, &point, 1, &read), c.status);
    EXPECT_EQ(read, c.status == Status::ok ? 1 : 0);
    if (c.status == Status::ok) {
      EXPECT_EQ(point.value, c.value);
    }
  }
  {
    Deck deck(std::string("title\n") + c.text);
    float value = -1.0f;
    EXPECT_EQ(oxmere::read_line_value(deck.file, &value), c.status);
    EXPECT_EQ(value, c.status == Status::ok ? float(c.value) : -1.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberEnds,
    ::testing::Values(
        NumberCase{"2.5\n", Status::ok, 2.5}, NumberCase{"2.5", Status::ok, 2.5},
        NumberCase{"-3e2\r\n", Status::ok, -300.0}, NumberCase{"1e", Status::ok, 1.0},
        NumberCase{"1e ", Status::ok, 1.0}, NumberCase{"2,5", Status::not_a_number, 0},
        NumberCase{"350,5\n", Status::not_a_number, 0},
        NumberCase{"38.62;", Status::not_a_number, 0}, NumberCase{"1ex", Status::not_a_number, 0},
        NumberCase{"1.5.5", Status::not_a_number, 0}, NumberCase{"nanx", Status::not_a_number, 0},
        NumberCase{"nan", Status::not_finite, 0}, NumberCase{"NAN\n", Status::not_finite, 0},
        NumberCase{"inf", Status::not_finite, 0}, NumberCase{"-Infinity\n", Status::not_finite, 0},
        NumberCase{"1e309", Status::not_finite, 0}, NumberCase{"-1e400\n", Status::not_finite, 0}));

// A number beyond the single-precision range is an infinity as a factor or
// position, though it is finite as a control value.
TEST(DeckReaders, NumbersTooLargeForAFloatAreNotFiniteAsFactors) {
  for (const char* text : {"1e39", "-3.5e38", "1e308"}) {
    Deck deck(std::string("title\n") + text + "\n");
    float value = -1.0f;
    EXPECT_EQ(oxmere::read_line_value(deck.file, &value), Status::not_finite) << text;
    EXPECT_EQ(value, -1.0f) << text;
    Deck values(std::string(text) + "\n");
    CurvePoint point{};
    int read = 0;
    EXPECT_EQ(oxmere::read_control_values(values.file, &point, 1, &read), Status::ok) << text;
    EXPECT_EQ(point.value, std::strtod(text, nullptr)) << text;
  }
  Deck deck("title\n3.4e38\n");
  float value = 0.0f;
  EXPECT_EQ(oxmere::read_line_value(deck.file, &value), Status::ok);
  EXPECT_EQ(value, 3.4e38f);
}

// Each reader hands back where the read of its item began, after the line
// skips and the word before it; for control values, that of the value that
// failed.
TEST(DeckReaders, ReadersSayWhereTheItemsReadBegan) {
  long start = -1;
  int count = 0;
  float value = 0.0f;
  {
    Deck deck("one\ntwo\nthree\n  7.0\n");
    EXPECT_EQ(oxmere::read_header_count(deck.file, &count, &start), Status::not_a_number);
    EXPECT_EQ(start, 14);
  }
  {
    Deck deck("A/R values\n\n 8x\n");
    EXPECT_EQ(oxmere::read_line_count(deck.file, &count, &start), Status::not_a_number);
    EXPECT_EQ(start, 11);
  }
  {
    std::vector<CurvePoint> points(4);
    int read = 0;
    Deck deck("1 2\n\n  3x 4\n");
    EXPECT_EQ(oxmere::read_control_values(deck.file, points.data(), 4, &read, &start),
              Status::not_a_number);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(start, 7);  // after the white space that followed value 2
  }
  {
    Deck deck("Factor\n2,5\n");
    EXPECT_EQ(oxmere::read_line_value(deck.file, &value, &start), Status::not_a_number);
    EXPECT_EQ(start, 7);
  }
  {
    Deck deck("A/R factor\n1e39\n");
    EXPECT_EQ(oxmere::read_label_line_value(deck.file, &value, &start), Status::not_finite);
    EXPECT_EQ(start, 11);
  }
  {
    Deck deck("TT section\n\tnan\n");
    EXPECT_EQ(oxmere::read_label_value(deck.file, &value, &start), Status::not_finite);
    EXPECT_EQ(start, 11);
  }
}

struct ThetaCase {
  int intervals;
  double second;
  double last;
};

// Control point i sits at i * (360 div n), integer division.
TEST(DeckReaders, ControlThetasAreMultiplesOf360DivTheIntervalCount) {
  const ThetaCase cases[] = {{10, 36.0, 360.0}, {7, 51.0, 357.0}, {100, 3.0, 300.0},
                             {360, 1.0, 360.0}, {361, 0.0, 0.0},  {1, 360.0, 360.0}};
  for (const ThetaCase& c : cases) {
    std::string text;
    for (int i = 0; i <= c.intervals; ++i) text += std::to_string(i) + " ";
    Deck deck(text);
    std::vector<CurvePoint> points(c.intervals + 1);
    int read = 0;
    ASSERT_EQ(oxmere::read_control_values(deck.file, points.data(), c.intervals + 1, &read),
              Status::ok);
    EXPECT_EQ(read, c.intervals + 1);
    EXPECT_EQ(points[0].theta, 0.0) << c.intervals;
    EXPECT_EQ(points[1].theta, c.second) << c.intervals;
    EXPECT_EQ(points[c.intervals].theta, c.last) << c.intervals;
    EXPECT_EQ(points[c.intervals].value, double(c.intervals));
  }
}

}  // namespace
