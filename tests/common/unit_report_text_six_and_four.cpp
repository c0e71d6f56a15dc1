// Fixed-notation report text at six and four decimals: the bytes printf's
// "%f" and "%0.4f" give, for every kind of double Tarnwick's report writers
// print, their floats widened.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "common/report_text.h"
#include "fixed_text.h"

using flow::append_fixed;
using flow::SectionText;
using flow::SectionWriter;
using flow_test::written_by;

namespace {

using fixed_text::fixed;
using fixed_text::mismatches;
using fixed_text::printf_fixed;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double value;
  int decimals;
  const char* text;  // printf's bytes, from the exact binary value
};

// Ties are values whose exact binary value ends in a 5 just past the last
// printed decimal: odd multiples of 2^-7 for 6 decimals (1/128 = 0.0078125)
// and of 2^-5 for 4 decimals (1/32 = 0.03125).  They round to even.
const Case kCases[] = {
    {0.0, 6, "0.000000"},
    {-0.0, 6, "-0.000000"},
    {-0.0, 4, "-0.0000"},
    {kNaN, 6, "nan"},
    {std::copysign(kNaN, -1.0), 6, "-nan"},
    {std::copysign(kNaN, -1.0), 4, "-nan"},
    {kInf, 6, "inf"},
    {-kInf, 6, "-inf"},
    {-kInf, 4, "-inf"},
    {-1e-9, 6, "-0.000000"},
    {-0.00004, 4, "-0.0000"},
    {1e-9, 6, "0.000000"},
    {0.0078125, 6, "0.007812"},  // tie, 2 is even: down
    {0.0234375, 6, "0.023438"},  // tie, 7 is odd: up
    {-0.0078125, 6, "-0.007812"},
    {1.0078125, 6, "1.007812"},
    {1000000.0234375, 6, "1000000.023438"},
    {0.03125, 4, "0.0312"},  // tie: down to even
    {0.09375, 4, "0.0938"},  // tie: up to even
    {359.03125, 4, "359.0312"},
    {-0.09375, 4, "-0.0938"},
    {0.0000005, 6, "0.000000"},  // the double lies just below 5e-7
    {0.00000050000001, 6, "0.000001"},
    {0.00000049999999, 6, "0.000000"},
    {2.5e-7, 6, "0.000000"},
    {0.9999996, 6, "1.000000"},  // carry into the integer digit
    {9.99999951, 6, "10.000000"},
    {0.99996, 4, "1.0000"},
    {360.0, 4, "360.0000"},
    {0.1, 6, "0.100000"},
    {double(0.1f), 6, "0.100000"},  // 0.100000001490116...
    {double(1.1f), 4, "1.1000"},    // 1.10000002384185...
    {1e38, 6, "99999999999999997748809823456034029568.000000"},
    {-1e38, 6, "-99999999999999997748809823456034029568.000000"},
    {double(1e38f), 6, "99999996802856924650656260769173209088.000000"},
    {3.4028234663852886e38, 6, "340282346638528859811704183484516925440.000000"},
    {double(FLT_MAX), 4, "340282346638528859811704183484516925440.0000"},
    {double(FLT_MIN), 6, "0.000000"},
    {double(std::numeric_limits<float>::denorm_min()), 6, "0.000000"},
    {-std::numeric_limits<double>::denorm_min(), 6, "-0.000000"},
    {std::ldexp(1.0, 64), 6, "18446744073709551616.000000"},
    {0.125, 2, "0.12"},  // other precisions follow printf too
    {0.375, 2, "0.38"},
    {2.5, 0, "2"},
    {3.5, 0, "4"},
    {-0.4, 0, "-0"},
    {1.5, -1, "1.500000"},  // a negative precision means 6
};

TEST(AppendFixedAtSixAndFourDecimals, TableOfValuesGivesPrintfBytes) {
  for (const Case& c : kCases) {
    EXPECT_EQ(fixed(c.value, c.decimals), c.text) << "decimals " << c.decimals;
    // The hand-worked text is also what this C library's printf prints.
    EXPECT_EQ(printf_fixed(c.value, c.decimals), c.text);
  }
}

// 1e300 and DBL_MAX print every integer digit; the digits are checked against
// printf, and their count and leading digits by hand.
TEST(AppendFixedAtSixAndFourDecimals, LargeDoublesPrintEveryDigit) {
  struct Large {
    double value;
    const char* lead;
    std::size_t integer_digits;
  };
  const Large values[] = {{1e300, "1000", 301},
                          {-1e300, "-1000", 301},
                          {DBL_MAX, "1797", 309},
                          {-DBL_MAX, "-1797", 309},
                          {std::nextafter(DBL_MAX, 0.0), "1797", 309}};
  for (const Large& v : values) {
    for (int decimals : {6, 4, 0, 17}) {
      const std::string text = fixed(v.value, decimals);
      EXPECT_EQ(text, printf_fixed(v.value, decimals));
      const std::size_t sign = v.value < 0 ? 1 : 0;
      EXPECT_EQ(text.size(), sign + v.integer_digits + (decimals > 0 ? 1 + decimals : 0));
      EXPECT_EQ(text.rfind(v.lead, 0), 0u) << text.substr(0, 8);
    }
  }
  // The exact value of the double nearest 1e300, appended after existing
  // text without disturbing it.
  const std::string exact_1e300 =
      "10000000000000000525047602552044202487044685811081591549158541155118024579889081"
      "95786371375080447864043704443832883878176942523235360430575644792184786706982848"
      "38720092657580373783023379478809005936895323497079994508111903896764088007465274"
      "2780142494579258788820056842838115669472196386865459400540160";
  std::string out = "x=";
  append_fixed(out, 1e300, 6);
  append_fixed(out, 0.5, 6);
  EXPECT_EQ(out, "x=" + exact_1e300 + ".000000" + "0.500000");
}

// Every float bit pattern class, widened as the writers widen their floats.
TEST(AppendFixedAtSixAndFourDecimals, RandomFloatsMatchPrintf) {
  std::mt19937 bits(20261222);
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i)
    values.push_back(double(std::bit_cast<float>(std::uint32_t(bits()))));
  EXPECT_EQ(mismatches(values, 6), 0);
  EXPECT_EQ(mismatches(values, 4), 0);
}

// Doubles of every bit pattern, and doubles from 1e-12 to 1e24 where the
// printed digits are neither all zeros nor all integer digits.
TEST(AppendFixedAtSixAndFourDecimals, RandomDoublesMatchPrintf) {
  std::mt19937_64 bits(361);
  std::vector<double> values;
  for (int i = 0; i < 50000; ++i) values.push_back(std::bit_cast<double>(std::uint64_t(bits())));
  std::uniform_int_distribution<int> exponent(-40, 80);
  for (int i = 0; i < 50000; ++i) {
    const double fraction = std::bit_cast<double>((bits() >> 12) | 0x3ff0000000000000u);  // [1,2)
    const double v = std::ldexp(fraction, exponent(bits));
    values.push_back(i % 2 ? -v : v);
  }
  EXPECT_EQ(mismatches(values, 6), 0);
  EXPECT_EQ(mismatches(values, 4), 0);
}

// Exact ties at the last printed decimal, and their neighbours one unit in
// the last place away, over a range of integer parts.
TEST(AppendFixedAtSixAndFourDecimals, TiesAndTheirNeighboursMatchPrintf) {
  std::mt19937 bits(7);
  std::uniform_int_distribution<int> whole(0, 1000000);
  std::vector<double> six, four;
  for (int i = 0; i < 20000; ++i) {
    const double base = whole(bits);
    const double tie6 = base + double(2 * (i % 64) + 1) / 128;
    const double tie4 = base + double(2 * (i % 16) + 1) / 32;
    for (double t : {tie6, std::nextafter(tie6, 0.0), std::nextafter(tie6, 2e6), -tie6})
      six.push_back(t);
    for (double t : {tie4, std::nextafter(tie4, 0.0), std::nextafter(tie4, 2e6), -tie4})
      four.push_back(t);
    // The same ties held in float, as the theta column holds them.
    six.push_back(double(float(tie6 - base) + float(i % 300)));
    four.push_back(double(float(tie4 - base) + float(i % 300)));
  }
  EXPECT_EQ(mismatches(six, 6), 0);
  EXPECT_EQ(mismatches(four, 4), 0);
}

// A section built from text and values is written whole, byte for byte what
// the row-by-row fprintf calls write, and the buffer is empty afterwards.
TEST(SectionTextAtSixAndFourDecimals, SectionMatchesFprintfRows) {
  const float thetas[] = {0.0f, 32.7272720f, 359.03125f, -0.0f, 1e38f};
  const float values[] = {1.25f, -1e-9f, 0.0078125f, std::copysign(NAN, -1.0f), INFINITY};
  const std::string expected = written_by([&](std::FILE* out) {
    std::fprintf(out, "\n Data points of A_overR\n");
    for (int i = 0; i < 5; ++i) {
      std::fprintf(out, "%0.4f \t \t %f  \n", double(thetas[i]), double(values[i]));
      std::fprintf(out, "%f \t \t %f\n", double(thetas[i]), double(values[i]));
    }
    std::fprintf(out, "%f", double(values[0]));
  });
  SectionText section;
  section.text("\n Data points of A_overR\n");
  for (int i = 0; i < 5; ++i) {
    section.fixed(thetas[i], 4).text(" \t \t ").fixed(values[i]).text("  \n");
    section.fixed(thetas[i]).text(" \t \t ").fixed(values[i]).text("\n");
  }
  section.fixed(values[0]);
  bool complete = false;
  const std::string got = written_by([&](std::FILE* out) { complete = section.flush_to(out); });
  EXPECT_TRUE(complete);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(section.str().empty());
  // An empty section writes nothing and succeeds.
  EXPECT_EQ(written_by([&](std::FILE* out) { EXPECT_TRUE(section.flush_to(out)); }), "");
}

// A section too large for the stream's buffer, written to a full disk, is
// reported by flush_to itself.
TEST(SectionTextAtSixAndFourDecimals, FullDiskIsReported) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  SectionText section;
  for (int i = 0; i < 4000; ++i) section.fixed(i).text(" \t \t ").fixed(-i).text("\n");
  EXPECT_FALSE(section.flush_to(full));
  EXPECT_TRUE(std::ferror(full));
  EXPECT_TRUE(section.str().empty());
  std::fclose(full);
}

// A section many chunks long, with rows of every width up to the widest a
// value can print, comes out byte for byte as the row-by-row fprintf calls
// write it, over a buffered and an unbuffered stream; the buffer never
// grows past what the writer reserved.
TEST(SectionWriter, LongSectionMatchesFprintfRows) {
  std::vector<double> values;
  for (int i = 0; i < 3000; ++i) values.push_back(i * 0.37 - 500);
  for (int e = 0; e <= 308; e += 7) values.push_back(std::pow(10.0, e) * 1.7);
  values.push_back(-DBL_MAX);
  values.push_back(std::copysign(NAN, -1.0));
  const std::string expected = written_by([&](std::FILE* out) {
    std::fprintf(out, "\nUnified Area \n");
    for (double v : values) std::fprintf(out, "%f \t %f\t%f\n", v, -v, v / 3);
    std::fprintf(out, "%f", values[1]);
  });
  ASSERT_GT(expected.size(), 20 * SectionWriter::kDefaultChunk);
  for (bool unbuffered : {false, true}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    if (unbuffered) std::setvbuf(file, nullptr, _IONBF, 0);
    SectionWriter writer(file);
    const std::size_t reserved = writer.text().capacity();
    writer.text().text("\nUnified Area \n");
    for (double v : values) {
      writer.text().fixed(v).text(" \t ").fixed(-v).text("\t").fixed(v / 3).text("\n");
      writer.end_row();
      ASSERT_LE(writer.text().str().size(), SectionWriter::kDefaultChunk + SectionWriter::kRowRoom);
    }
    writer.text().fixed(values[1]);
    writer.end_section();
    EXPECT_FALSE(writer.failed());
    EXPECT_EQ(writer.text().capacity(), reserved) << unbuffered;
    std::rewind(file);
    std::string got;
    for (int ch; (ch = std::fgetc(file)) != EOF;) got.push_back(char(ch));
    std::fclose(file);
    EXPECT_EQ(got, expected) << unbuffered;
  }
}

// A write that comes short is remembered whether the stream fails it at
// once (unbuffered, or a piece larger than its buffer) or only when it is
// flushed (a short section into a buffered stream: then the stream's own
// flush reports it).
TEST(SectionWriter, ShortWritesAreRemembered) {
  struct Case {
    const char* name;
    bool unbuffered;
    int rows;
    bool failed_at_once;
  };
  const Case cases[] = {
      {"unbuffered, one short row", true, 1, true},
      {"unbuffered, many chunks", true, 5000, true},
      {"buffered, many chunks", false, 5000, true},
      {"buffered, one short row", false, 1, false},
  };
  for (const Case& c : cases) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    if (c.unbuffered) std::setvbuf(full, nullptr, _IONBF, 0);
    SectionWriter writer(full);
    EXPECT_FALSE(writer.failed()) << c.name;
    for (int i = 0; i < c.rows; ++i) {
      writer.text().fixed(i).text(" \t \t ").fixed(-i).text("\n");
      writer.end_row();
    }
    writer.end_section();
    EXPECT_EQ(writer.failed(), c.failed_at_once) << c.name;
    EXPECT_TRUE(writer.text().str().empty()) << c.name;
    if (!c.failed_at_once) {
      EXPECT_NE(std::fflush(full), 0) << c.name;
    }
    std::fclose(full);
  }
}

}  // namespace

namespace {

// A section long enough to be formatted on threads comes out byte for byte
// as the rows one after another on one thread, after the header and before
// the text that follows, on every thread count; and a full disk under it is
// remembered.
TEST(SectionWriter, RowsOnThreadsMatchFprintfRows) {
  const std::size_t count = SectionWriter::kThreadedRows * 3 + 17;
  const auto value = [](std::size_t i) {
    return i % 997 == 0 ? 1e300 / double(i + 1) : (double(i) - 20000.5) / 7.0;
  };
  const std::string expected = written_by([&](std::FILE* out) {
    std::fprintf(out, "\nSecond derivatives \n");
    for (std::size_t i = 0; i < count; ++i)
      std::fprintf(out, "%.4f \t \t %f  \n", double(i) * 0.25, value(i));
    std::fprintf(out, "%f", 360.0);
  });
  for (int threads = 1; threads <= SectionWriter::kMostThreads + 1; ++threads) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    SectionWriter writer(file, SectionWriter::kFileChunk, threads);
    writer.text("\nSecond derivatives \n");
    writer.rows(count, [&](SectionText& row, std::size_t i) {
      row.fixed(double(i) * 0.25, 4).text(" \t \t ").fixed(value(i)).text("  \n");
    });
    writer.text().fixed(360.0);
    writer.end_section();
    EXPECT_FALSE(writer.failed()) << threads;
    std::rewind(file);
    std::string got;
    for (int ch; (ch = std::fgetc(file)) != EOF;) got.push_back(char(ch));
    std::fclose(file);
    EXPECT_EQ(got, expected) << threads << " threads";

    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    SectionWriter on_full(full, SectionWriter::kFileChunk, threads);
    on_full.rows(count, [&](SectionText& row, std::size_t i) { row.fixed(value(i)).text("\n"); });
    EXPECT_TRUE(on_full.failed()) << threads;
    std::fclose(full);
  }
}

}  // namespace
