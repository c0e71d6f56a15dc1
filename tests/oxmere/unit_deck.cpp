// The deck readers, on decks held in memory.
#include <gtest/gtest.h>

#include <cstdio>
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
  if ((r.status = oxmere::read_label_line_value(deck.file, &r.ratio_factor)) != Status::ok) return r;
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
// is refused and reading stops at the first character that is no digit.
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
                      CountCase{"10.5\n", Status::ok, 10, ".5\n"},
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
    EXPECT_EQ(oxmere::read_control_values(deck.file, points.data(), 4, &read),
              Status::missing);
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
