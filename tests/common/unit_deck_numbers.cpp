// The deck's number reads take every text as "%f" and "%lf" take it: the
// same value bit for bit, the same status and the same place in the deck
// afterwards, for the plain decimal forms the reader converts itself and
// for every other text it leaves to the C library.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>

#include "common/deck_reader.h"

namespace {

using flow::ReadStatus;

template <typename Real>
struct Outcome {
  ReadStatus status = ReadStatus::ok;
  Real value = 0;
  long position = 0;  // where the next read starts
  int next = EOF;     // the character found there
};

// The number read as the C library's scanf reads it, then the character
// after it looked at: the rule the deck reader states, written out plainly.
template <typename Real>
Outcome<Real> scanf_outcome(std::string text, const char* format) {
  Outcome<Real> out;
  std::FILE* deck = fmemopen(text.data(), text.size(), "r");
  if (deck == nullptr) throw std::bad_alloc();
  Real read = 0;
  const int got = std::fscanf(deck, format, &read);
  if (got != 1) {
    out.status = got == EOF ? ReadStatus::missing : ReadStatus::not_a_number;
  } else {
    const int ch = std::fgetc(deck);
    if (ch != EOF) std::ungetc(ch, deck);
    if (ch != EOF && !std::isspace(ch)) {
      out.status = ReadStatus::not_a_number;
    } else if (!std::isfinite(read)) {
      out.status = ReadStatus::not_finite;
    } else {
      out.value = read;
    }
  }
  out.position = std::ftell(deck);
  out.next = std::fgetc(deck);
  std::fclose(deck);
  return out;
}

template <typename Real>
Outcome<Real> reader_outcome(const std::string& text) {
  Outcome<Real> out;
  flow::DeckText deck_text;
  deck_text.bytes = text;
  flow::DeckStream stream(deck_text);
  Real read = 0;
  if constexpr (sizeof(Real) == sizeof(float)) {
    out.status = flow::read_float(stream.file(), &read);
  } else {
    out.status = flow::read_double(stream.file(), &read);
  }
  if (out.status == ReadStatus::ok) out.value = read;
  out.position = std::ftell(stream.file());
  out.next = std::fgetc(stream.file());
  return out;
}

template <typename Real>
void expect_read_as_scanf_reads(const std::string& text) {
  const Outcome<Real> want = scanf_outcome<Real>(text, sizeof(Real) == 4 ? "%f" : "%lf");
  const Outcome<Real> got = reader_outcome<Real>(text);
  ASSERT_EQ(got.status, want.status) << '"' << text << '"';
  using Bits = std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>;
  ASSERT_EQ(std::bit_cast<Bits>(got.value), std::bit_cast<Bits>(want.value)) << '"' << text << '"';
  ASSERT_EQ(got.position, want.position) << '"' << text << '"';
  ASSERT_EQ(got.next, want.next) << '"' << text << '"';
}

// Every form the deck documents and the texts around their edges: signs,
// points without digits on one side, exponents cut short, values at and
// beyond each type's range and below its smallest, digits past the plain
// read's length, the words the conversion takes, hexadecimal, and numbers
// run on into other text.
const char* const kTexts[] = {
    "0",
    "-0",
    "+0",
    "37",
    "3.15e3",
    "+3600",
    "1e",
    "1e+",
    "1E-",
    "1e5x",
    ".5",
    "5.",
    "-.5e-3",
    ".",
    "-",
    "+",
    "-+1",
    "+-1",
    "1.5.2",
    "350,5",
    "38,62;",
    "00012",
    "1e39",
    "3.4028235e38",
    "3.4028236e38",
    "1e-45",
    "1.4e-45",
    "7e-46",
    "1e-50",
    "1e308",
    "1.8e308",
    "1e309",
    "4.9e-324",
    "2e-324",
    "1e-400",
    "nan",
    "-nan",
    "inf",
    "-infinity",
    "Infinity",
    "nan(12)",
    "0x1p3",
    "0x",
    "0x1.8p-2",
    "1e+0005",
    "0.1",
    "0.30000000000000004",
    "123456789012345678901234567890",
    "1.00000005960464477539062500000000001",
    "0.000000000000000000000000000000000000000000000000000000000000000001",
    "99999999999999999999999999999999999999999999999999999999999999999999999",
    "\t\n  42",
    "",
    "  ",
    "e5",
    "-e5",
    "1e1e1",
};

TEST(DeckNumbers, DocumentedFormsAndTheirEdgesReadAsScanfReadsThem) {
  const char* const ends[] = {"", " ", "\n", "\t7", "x", ",", "e"};
  for (const char* text : kTexts) {
    for (const char* end : ends) {
      const std::string deck = std::string(text) + end;
      expect_read_as_scanf_reads<float>(deck);
      expect_read_as_scanf_reads<double>(deck);
    }
  }
}

// Random decimal texts of every shape the plain read takes, and a few it
// does not, with many digits, exponents near each type's limits and the
// halfway values between neighbouring floats.
std::string random_number_text(std::mt19937_64& bits) {
  const auto pick = [&](int n) { return int(bits() % unsigned(n)); };
  std::string text;
  if (const char sign = " +-"[pick(3)]; sign != ' ') text += sign;
  const auto digits = [&](int count) {
    for (int i = 0; i < count; ++i) text += char('0' + pick(10));
  };
  digits(pick(5) == 0 ? pick(40) : pick(9));
  if (pick(3) != 0) {
    text += '.';
    digits(pick(5) == 0 ? pick(40) : pick(9));
  }
  if (pick(3) == 0) {
    text += "eE"[pick(2)];
    if (pick(2) == 0) text += "+-"[pick(2)];
    const int exponents[] = {0, 1, 5, 37, 38, 39, 44, 45, 46, 307, 308, 309, 323, 324, 400};
    text += std::to_string(exponents[pick(15)] + pick(3) - 1);
  }
  return text;
}

std::string halfway_text(std::mt19937_64& bits) {
  // The exact decimal of a value halfway between two floats: ties to even.
  const float low = std::bit_cast<float>(std::uint32_t(bits() % 0x7f000000u));
  const double half = double(low) + (double(std::nextafter(low, 1e38f)) - double(low)) / 2;
  char text[1100];
  std::snprintf(text, sizeof text, "%.60g", half);
  return text;
}

TEST(DeckNumbers, RandomDecimalTextsReadAsScanfReadsThem) {
  std::mt19937_64 bits(20270102);
  const char* const ends[] = {" ", "\n", "", ";"};
  for (int i = 0; i < 40000; ++i) {
    const std::string text =
        (i % 8 == 7 ? halfway_text(bits) : random_number_text(bits)) + ends[i % 4];
    expect_read_as_scanf_reads<float>(text);
    expect_read_as_scanf_reads<double>(text);
  }
}

// Reads in sequence leave the deck where scanf leaves it: each number's
// white space, line ends and the next number.
TEST(DeckNumbers, ReadsInSequenceTakeEachNumberInTurn) {
  const std::string deck = "0.000000\t4.0000\n  0.003600 4.0072\r\n-1e-3\t\t+2.5E2\n7";
  flow::DeckText text;
  text.bytes = deck;
  flow::DeckStream stream(text);
  const float want[] = {0.0f, 4.0f, 0.0036f, 4.0072f, -1e-3f, 250.0f, 7.0f};
  for (float expected : want) {
    float got = -1;
    ASSERT_EQ(flow::read_float(stream.file(), &got), ReadStatus::ok);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected));
  }
  float none = 0;
  EXPECT_EQ(flow::read_float(stream.file(), &none), ReadStatus::missing);
}

}  // namespace
