// Deck readers: header and label lines, counts and numbers, broken input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "stages.h"

using namespace tarnwick;

namespace {

// Feeds short decks held in memory to the readers and checks the status, the value and the
// reported position of each read. A Deck turns a string into a stream, and the readers take that
// stream in turn, each going on from where the one before stopped. The tests therefore depend on
// the order of their reads within one Deck, and each broken input gets a Deck of its own.
struct Deck {
  explicit Deck(const std::string& text) : text_(text) {
    // The stream reads text_'s own buffer, so the string must stay unchanged for as long as file
    // is open.
    file = fmemopen(text_.data(), text_.size(), "r");
  }
  // The destructor's body runs before the members are destroyed, so the stream is closed while its
  // buffer still exists.
  ~Deck() { std::fclose(file); }
  std::string text_;
  std::FILE* file;
};

TEST(ReadHeaderCount, SkipsThreeLinesOfAnyText) {
  Deck deck("title\n\nthird line 42\n  17 trailing text\n");
  int n = 0;
  ASSERT_EQ(read_header_count(deck.file, &n, 2, 100), Status::ok);
  EXPECT_EQ(n, 17);
}

TEST(ReadHeaderCount, ALineOfMoreThan1023CharactersCountsTwice) {
  // 1500 characters take two line reads, so only one more header line
  // follows before the count.
  Deck deck(std::string(1500, 'x') + "\nsecond\n5\n");
  // The long line goes as 1023 characters, then 477 and its line end; "second" is the third read,
  // which leaves 5 as the count.
  int n = 0;
  ASSERT_EQ(read_header_count(deck.file, &n, 2, 100), Status::ok);
  EXPECT_EQ(n, 5);
  // 1022 characters and the line end fit one read.
  Deck exact(std::string(1022, 'x') + "\nsecond\nthird\n6\n");
  ASSERT_EQ(read_header_count(exact.file, &n, 2, 100), Status::ok);
  EXPECT_EQ(n, 6);
}

struct CountCase {
  const char* text;
  Status status;
  int value;
};

TEST(ReadHeaderCount, RefusesBrokenAndOutOfRangeCounts) {
  // The limits 2 and 1000 are both inclusive. Numbers too large for an int, such as 2147483648,
  // must come back as out of range, not wrapped into a small count or called unreadable.
  const CountCase cases[] = {
      {"37", Status::ok, 37},
      {"+3", Status::ok, 3},
      {"2", Status::ok, 2},
      {"1000", Status::ok, 1000},
      {"1001", Status::out_of_range, 0},
      {"1", Status::out_of_range, 0},
      {"0", Status::out_of_range, 0},
      {"-1", Status::out_of_range, 0},
      {"2147483647", Status::out_of_range, 0},
      {"2147483648", Status::out_of_range, 0},
      {"99999999999", Status::out_of_range, 0},
      {"-99999999999999999999", Status::out_of_range, 0},
      {"seven", Status::not_a_number, 0},
      {"-", Status::not_a_number, 0},
      {"", Status::missing, 0},
      {"   \n  ", Status::missing, 0},
  };
  for (const CountCase& c : cases) {
    // Three one-letter lines stand for the header, so the case's text is the first thing the count
    // is read from.
    Deck deck(std::string("a\nb\nc\n") + c.text);
    int n = 0;
    EXPECT_EQ(read_header_count(deck.file, &n, 2, 1000), c.status) << c.text;
    if (c.status == Status::ok) {
      EXPECT_EQ(n, c.value) << c.text;
    }
  }
}

TEST(ReadPointPairs, ReadsAnyLayoutAndNamesTheFailingNumber) {
  // The second pair follows a blank line and the third is split over two lines: pairs are formed
  // by order alone, 20 with -3.
  Deck deck("0 1.5\n\n 10\t2.5e1 20\n-3\n");
  float thetas[3], values[3];
  int failed = -1;
  bool theta = false;
  ASSERT_EQ(read_point_pairs(deck.file, thetas, values, 3, &failed, &theta), Status::ok);
  EXPECT_EQ(thetas[1], 10.0f);
  EXPECT_EQ(values[1], 25.0f);
  EXPECT_EQ(values[2], -3.0f);

  Deck missing_value("0 1\n10\n");
  EXPECT_EQ(read_point_pairs(missing_value.file, thetas, values, 3, &failed, &theta),
            Status::missing);
  // The index counts pairs from 0, and the flag tells which half failed: here the second pair has
  // its theta 10 but no value.
  EXPECT_EQ(failed, 1);
  EXPECT_FALSE(theta);

  Deck text_theta("0 1\n10 2\nabc 3\n");
  EXPECT_EQ(read_point_pairs(text_theta.file, thetas, values, 3, &failed, &theta),
            Status::not_a_number);
  EXPECT_EQ(failed, 2);
  EXPECT_TRUE(theta);
}

TEST(ReadLabelValue, ConsumesTheWholeLabelLineWhateverItsLength) {
  // A label word of 60 characters and one of several words read alike.
  const std::string long_word(60, 'L');
  // The 99 ends the label line and must not be taken as the value, which is 2.5 from the next
  // line.
  Deck deck(long_word + " and more words 99\n2.5\nFactor\n-1e-3\n");
  float value = 0;
  ASSERT_EQ(read_label_value(deck.file, &value), Status::ok);
  EXPECT_EQ(value, 2.5f);
  ASSERT_EQ(read_label_value(deck.file, &value), Status::ok);
  EXPECT_EQ(value, -1e-3f);
  // Both label and value pairs are used up, so a third read meets the end of the deck.
  EXPECT_EQ(read_label_value(deck.file, &value), Status::missing);
}

TEST(ReadLabelCount, NumberOnTheLabelLineIsDiscarded) {
  Deck deck("Points 5\n7\n");
  int m = 0;
  ASSERT_EQ(read_label_count(deck.file, &m, 2, 100), Status::ok);
  EXPECT_EQ(m, 7);
}

struct ValueCase {
  const char* text;
  Status status;
  float value;
  long start;  // where the read of the value began: after the label line
};

TEST(ReadLabelValue, ANumberEndsAtWhiteSpaceAndIsFinite) {
  // The start is a byte offset: 2 after "L" and its line end, 6 after "Label". It is taken before
  // blanks are skipped, so " 1e" also gives 2, and it is set even when the value is missing.
  const ValueCase cases[] = {
      {"L\n2.5\n", Status::ok, 2.5f, 2},
      {"L\n2.5", Status::ok, 2.5f, 2},
      {"L\n 1e \n", Status::ok, 1.0f, 2},  // the conversion takes "1e" as 1
      {"L\n-3\r\n", Status::ok, -3.0f, 2},
      {"Label\n350,5\n", Status::not_a_number, 0, 6},
      {"L\n2.5x\n", Status::not_a_number, 0, 2},
      {"L\n1ex\n", Status::not_a_number, 0, 2},
      {"L\nnan\n", Status::not_finite, 0, 2},
      {"L\n-inf\n", Status::not_finite, 0, 2},
      {"L\ninfinity\n", Status::not_finite, 0, 2},
      {"L\n1e39\n", Status::not_finite, 0, 2},  // beyond single precision
      {"L\n-3.5e38\n", Status::not_finite, 0, 2},
      {"L\n3.4e38\n", Status::ok, 3.4e38f, 2},  // still inside it
      {"L\nnan,\n", Status::not_a_number, 0, 2},
      {"L\n", Status::missing, 0, 2},
  };
  for (const ValueCase& c : cases) {
    Deck deck(c.text);
    float value = 0;
    // No offset is negative, so -1 would show a read that never set it.
    long start = -1;
    EXPECT_EQ(read_label_value(deck.file, &value, &start), c.status) << c.text;
    EXPECT_EQ(start, c.start) << c.text;
    if (c.status == Status::ok) {
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      EXPECT_EQ(value, 0.0f) << c.text;  // left alone
    }
  }
}

TEST(ReadHeaderCount, ACountEndsAtWhiteSpace) {
  // Each text opens with digits that would pass as a count, 37 or 12 for instance; what follows
  // them without white space makes the whole word refused.
  for (const char* text : {"37.0\n", "3,\n", "5e1\n", "12abc\n"}) {
    Deck deck(std::string("a\nb\nc\n") + text);
    int n = 0;
    long start = -1;
    EXPECT_EQ(read_header_count(deck.file, &n, 2, 1000, &start), Status::not_a_number) << text;
    EXPECT_EQ(start, 6) << text;
  }
}

TEST(ReadPointPairs, GivesWhereTheFailingNumberBegan) {
  Deck deck("0 1\n10 38,62\n");
  float thetas[2], values[2];
  int failed = -1;
  // Starts as true, so that the check below proves the reader cleared it for a failing value.
  bool theta = true;
  long start = -1;
  EXPECT_EQ(read_point_pairs(deck.file, thetas, values, 2, &failed, &theta, &start),
            Status::not_a_number);
  EXPECT_EQ(failed, 1);
  EXPECT_FALSE(theta);
  EXPECT_EQ(start, 6);  // just after "10"; the word begins after the blank
}

}  // namespace
