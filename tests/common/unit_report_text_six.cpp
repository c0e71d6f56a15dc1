// Fixed-notation report text at six decimals: the bytes printf's "%f" and
// "%lf" give, for every kind of double Oxmere's report writers print.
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
using flow_test::written_by;

namespace {

using fixed_text::fixed;
using fixed_text::mismatches;
using fixed_text::printf_fixed;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double value;
  const char* text;  // printf's bytes, from the exact binary value
};

// Ties are odd multiples of 2^-7 (1/128 = 0.0078125): the exact binary value
// ends in a 5 just past the sixth decimal, and printf rounds it to even.
const Case kCases[] = {
    {0.0, "0.000000"},
    {-0.0, "-0.000000"},
    {kNaN, "nan"},
    {std::copysign(kNaN, -1.0), "-nan"},
    {kInf, "inf"},
    {-kInf, "-inf"},
    {-1e-9, "-0.000000"},
    {-4.9e-7, "-0.000000"},
    {0.0078125, "0.007812"},        // tie, down to even
    {0.0234375, "0.023438"},        // tie, up to even
    {-359.9921875, "-359.992188"},  // tie (127/128), up to even
    {0.0000005, "0.000000"},        // the double lies just below 5e-7
    {0.00000050000001, "0.000001"},
    {0.9999996, "1.000000"},  // carry into the integer digit
    {double(0.1f), "0.100000"},
    {1e38, "99999999999999997748809823456034029568.000000"},
    {-1e38, "-99999999999999997748809823456034029568.000000"},
    {3.4028234663852886e38, "340282346638528859811704183484516925440.000000"},
    {std::numeric_limits<double>::denorm_min(), "0.000000"},
    {std::ldexp(1.0, 64), "18446744073709551616.000000"},
};

TEST(AppendFixedAtSixDecimals, TableOfValuesGivesPrintfBytes) {
  for (const Case& c : kCases) {
    EXPECT_EQ(fixed(c.value), c.text);
    EXPECT_EQ(printf_fixed(c.value), c.text);  // and this C library agrees
  }
  std::string negative_precision;
  append_fixed(negative_precision, 1.5, -1);
  EXPECT_EQ(negative_precision, "1.500000");
}

// 1e300 and DBL_MAX print every integer digit: 301 and 309 of them.
TEST(AppendFixedAtSixDecimals, LargeDoublesPrintEveryDigit) {
  for (double v : {1e300, -1e300, DBL_MAX, -DBL_MAX}) {
    const std::string text = fixed(v);
    EXPECT_EQ(text, printf_fixed(v));
    const std::size_t digits = std::fabs(v) > 1e308 ? 309 : 301;
    EXPECT_EQ(text.size(), (v < 0 ? 1 : 0) + digits + 7);
    EXPECT_EQ(text.substr(text.size() - 7), ".000000");
  }
  std::string out = "x=";
  append_fixed(out, DBL_MAX, 6);
  append_fixed(out, -0.25, 6);
  EXPECT_EQ(out, "x=" + printf_fixed(DBL_MAX) + "-0.250000");
}

// Float bit patterns widened, doubles of every bit pattern, doubles from
// 1e-12 to 1e24, and ties with their neighbours one unit in the last place
// away.
TEST(AppendFixedAtSixDecimals, RandomValuesMatchPrintf) {
  std::mt19937_64 bits(360);
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i)
    values.push_back(double(std::bit_cast<float>(std::uint32_t(bits()))));
  for (int i = 0; i < 50000; ++i) values.push_back(std::bit_cast<double>(std::uint64_t(bits())));
  std::uniform_int_distribution<int> exponent(-40, 80);
  for (int i = 0; i < 50000; ++i) {
    const double fraction = std::bit_cast<double>((bits() >> 12) | 0x3ff0000000000000u);  // [1,2)
    const double v = std::ldexp(fraction, exponent(bits));
    values.push_back(i % 2 ? -v : v);
  }
  std::uniform_int_distribution<int> whole(0, 1000000);
  for (int i = 0; i < 20000; ++i) {
    const double tie = whole(bits) + double(2 * (i % 64) + 1) / 128;
    for (double t : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 2e6), -tie})
      values.push_back(t);
  }
  EXPECT_EQ(mismatches(values), 0);
}

// Each of the report's row shapes, built in one section, is byte for byte
// what the row-by-row fprintf calls write.
TEST(SectionTextAtSixDecimals, SectionMatchesFprintfRows) {
  const double thetas[] = {0.0, 10.5, 359.9921875, -0.0, 1e38};
  const double values[] = {1.25, -1e-9, 0.0078125, std::copysign(kNaN, -1.0), -kInf};
  const std::string expected = written_by([&](std::FILE* out) {
    std::fprintf(out, "Theta\t\tA\n");
    for (int i = 0; i < 5; ++i) {
      std::fprintf(out, "%lf\t%lf\n", thetas[i], values[i]);
      std::fprintf(out, "%f \t %f\n", thetas[i], values[i]);
      std::fprintf(out, "%f \n", values[i]);
      std::fprintf(out, "%f \t \t %f\n", thetas[i], values[i]);
      std::fprintf(out, "%lf \t \t %lf\n", thetas[i], values[i]);
      std::fprintf(out, "%f\t%f\n", thetas[i], values[i]);
    }
    std::fprintf(out, "%f", values[0]);
  });
  SectionText section;
  section.text("Theta\t\tA\n");
  for (int i = 0; i < 5; ++i) {
    section.fixed(thetas[i]).text("\t").fixed(values[i]).text("\n");
    section.fixed(thetas[i]).text(" \t ").fixed(values[i]).text("\n");
    section.fixed(values[i]).text(" \n");
    section.fixed(thetas[i]).text(" \t \t ").fixed(values[i]).text("\n");
    section.fixed(thetas[i]).text(" \t \t ").fixed(values[i]).text("\n");
    section.fixed(thetas[i]).text("\t").fixed(values[i]).text("\n");
  }
  section.fixed(values[0]);
  bool complete = false;
  const std::string got = written_by([&](std::FILE* out) { complete = section.flush_to(out); });
  EXPECT_TRUE(complete);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(section.str().empty());
}

// A section too large for the stream's buffer, written to a full disk, is
// reported by flush_to itself.
TEST(SectionTextAtSixDecimals, FullDiskIsReported) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  SectionText section;
  for (int i = 0; i < 4000; ++i) section.fixed(i).text(" \t \t ").fixed(-i).text("\n");
  EXPECT_FALSE(section.flush_to(full));
  EXPECT_TRUE(std::ferror(full));
  EXPECT_TRUE(section.str().empty());
  std::fclose(full);
}

}  // namespace
