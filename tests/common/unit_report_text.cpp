// append_fixed against printf("%.*f") for every class of double: zeros,
// subnormals, values that round to zero, ties and their neighbours in every
// binade where a tie exists, powers of ten, the edges of the integer path,
// the largest float and double, NaNs and infinities; then millions of
// random floats and doubles compared with this C library's snprintf.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/report_text.h"
#include "fixed_text.h"

namespace {

using flow::append_fixed;

using fixed_text::fixed;
using fixed_text::mismatches;
using fixed_text::printf_fixed;
using fixed_text::Value;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double value;
  int decimals;
  const char* text;  // from the exact binary value, rounded half to even
};

// A tie at d decimals is an odd multiple of 2^-(d+1) (times a power of five
// that the binary value cannot hold, so only d+1 bits after the point): odd
// multiples of 2^-7 for 6 decimals, 2^-5 for 4 and 2^-1 for none.  The
// largest ties sit in the binade whose unit in the last place is that
// power of two; one binade lower the neighbours are half a step away.
const Case kCases[] = {
    // Zeros keep their sign.
    {0.0, 6, "0.000000"},
    {0.0, 4, "0.0000"},
    {0.0, 0, "0"},
    {-0.0, 6, "-0.000000"},
    {-0.0, 4, "-0.0000"},
    {-0.0, 0, "-0"},
    // Subnormals: the smallest and largest of double and float.
    {std::numeric_limits<double>::denorm_min(), 6, "0.000000"},
    {std::numeric_limits<double>::denorm_min(), 19, "0.0000000000000000000"},
    {-std::numeric_limits<double>::denorm_min(), 6, "-0.000000"},
    {-std::numeric_limits<double>::denorm_min(), 4, "-0.0000"},
    {std::nextafter(DBL_MIN, 0.0), 6, "0.000000"},
    {-DBL_MIN, 4, "-0.0000"},
    {double(std::numeric_limits<float>::denorm_min()), 6, "0.000000"},
    {-double(std::nextafter(FLT_MIN, 0.0f)), 4, "-0.0000"},
    // Values that round to zero keep their sign; the double nearest 5e-7
    // lies below it, the one nearest 5e-5 above it.
    {-4.9e-7, 6, "-0.000000"},
    {-5e-7, 6, "-0.000000"},
    {-0.000049999, 4, "-0.0000"},
    {-0.00005, 4, "-0.0001"},
    {-0.4, 0, "-0"},
    {-0.5, 0, "-0"},
    {1e-7, 6, "0.000000"},
    // Ties round to even.
    {0.0078125, 6, "0.007812"},
    {0.0234375, 6, "0.023438"},
    {-0.0234375, 6, "-0.023438"},
    {0.03125, 4, "0.0312"},
    {0.09375, 4, "0.0938"},
    {-0.09375, 4, "-0.0938"},
    {0.5, 0, "0"},
    {1.5, 0, "2"},
    {2.5, 0, "2"},
    {0.125, 2, "0.12"},
    {0.375, 2, "0.38"},
    // The largest ties: (2^53 - 1) / 128, (2^53 - 3) / 128, (2^53 - 1) / 32,
    // (2^53 - 3) / 32 and 2^52 + 1/2.
    {70368744177663.9921875, 6, "70368744177663.992188"},
    {70368744177663.9765625, 6, "70368744177663.976562"},
    {281474976710655.96875, 4, "281474976710655.9688"},
    {281474976710655.90625, 4, "281474976710655.9062"},
    {4503599627370496.5, 0, "4503599627370496"},
    {4503599627370497.5, 0, "4503599627370498"},
    // A tie one binade lower (2^44 + 1/128, 2^46 + 1/32) and its neighbours
    // one unit in the last place either side.
    {17592186044416.0078125, 6, "17592186044416.007812"},
    {17592186044416.00390625, 6, "17592186044416.003906"},
    {17592186044416.01171875, 6, "17592186044416.011719"},
    {70368744177664.03125, 4, "70368744177664.0312"},
    {70368744177664.015625, 4, "70368744177664.0156"},
    {70368744177664.046875, 4, "70368744177664.0469"},
    // Carries through every digit.
    {0.9999996, 6, "1.000000"},
    {9.99999951, 6, "10.000000"},
    {0.99996, 4, "1.0000"},
    {-999999.9999996, 6, "-1000000.000000"},
    // Powers of ten: up to 1e22 exact, 1e23 not; below one, the nearest
    // doubles lie a little above or below.
    {1e-6, 6, "0.000001"},
    {1e-5, 4, "0.0000"},
    {1e-4, 4, "0.0001"},
    {0.1, 6, "0.100000"},
    {0.1, 4, "0.1000"},
    {0.1, 19, "0.1000000000000000056"},
    {1.0, 6, "1.000000"},
    {10.0, 4, "10.0000"},
    {1e15, 6, "1000000000000000.000000"},
    {1e15, 4, "1000000000000000.0000"},
    {1e18, 6, "1000000000000000000.000000"},
    {1e18, 0, "1000000000000000000"},
    {1e19, 6, "10000000000000000000.000000"},
    {1e19, 0, "10000000000000000000"},
    {1e22, 6, "10000000000000000000000.000000"},
    {1e22, 4, "10000000000000000000000.0000"},
    {1e23, 6, "99999999999999991611392.000000"},
    {1e23, 4, "99999999999999991611392.0000"},
    // Either side of 10^19 once scaled, where the integer digits stop
    // fitting in 64 bits.
    {9999999999999.998, 6, "9999999999999.998047"},
    {1e13, 6, "10000000000000.000000"},
    {std::nextafter(1e19, 0.0), 0, "9999999999999997952"},  // 1e19 - 2048
    {18446744073709551615.0, 0, "18446744073709551616"},
    {std::ldexp(1.0, 64), 6, "18446744073709551616.000000"},
    // Long decimal counts.
    {0.30000000000000004, 17, "0.30000000000000004"},
    {0.30000000000000004, 18, "0.300000000000000044"},
    {0.30000000000000004, 19, "0.3000000000000000444"},
    {0.30000000000000004, 20, "0.30000000000000004441"},
    // The largest float, held in double.
    {double(FLT_MAX), 6, "340282346638528859811704183484516925440.000000"},
    {-double(FLT_MAX), 4, "-340282346638528859811704183484516925440.0000"},
    {double(1e38f), 6, "99999996802856924650656260769173209088.000000"},
    // NaNs by their sign bit, and the infinities.
    {kNaN, 6, "nan"},
    {kNaN, 0, "nan"},
    {std::copysign(kNaN, -1.0), 6, "-nan"},
    {std::copysign(kNaN, -1.0), 4, "-nan"},
    {kInf, 6, "inf"},
    {-kInf, 4, "-inf"},
    {-kInf, 0, "-inf"},
};

TEST(AppendFixed, EveryValueClassGivesPrintfBytes) {
  for (const Case& c : kCases) {
    EXPECT_EQ(fixed(c.value, c.decimals), c.text)
        << "bits " << std::hex << std::bit_cast<std::uint64_t>(c.value);
    // The worked text is also this C library's printf.
    EXPECT_EQ(printf_fixed(c.value, c.decimals), c.text);
  }
}

// DBL_MAX is (2^53 - 1) * 2^971: every one of its 309 digits is printed.
TEST(AppendFixed, LargestDoublePrintsEveryDigit) {
  const std::string digits =
      "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
      "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
      "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
      "168738177180919299881250404026184124858368";
  ASSERT_EQ(digits.size(), 309u);
  EXPECT_EQ(fixed(DBL_MAX, 6), digits + ".000000");
  EXPECT_EQ(fixed(-DBL_MAX, 4), "-" + digits + ".0000");
  EXPECT_EQ(fixed(DBL_MAX, 0), digits);
  // After text already in the string, which stays as it was.
  std::string out = "x=";
  append_fixed(out, -DBL_MAX, 6);
  append_fixed(out, 0.25, 6);
  EXPECT_EQ(out, "x=-" + digits + ".000000" + "0.250000");
}

// Odd multiples of 2^-(d+1), of every bit length up to 53: ties at d
// decimals in every binade that has them, with the doubles one unit in the
// last place either side and the negatives.
TEST(AppendFixed, TiesInEveryBinadeMatchPrintf) {
  std::mt19937_64 bits(46);
  std::vector<Value> values;
  for (int decimals : {6, 4, 0, 2}) {
    for (int length = 1; length <= 53; ++length) {
      for (int i = 0; i < 400; ++i) {
        const std::uint64_t top = std::uint64_t(1) << (length - 1);
        const std::uint64_t odd = top | (bits() & (top - 1)) | 1;
        const double tie = std::ldexp(double(odd), -(decimals + 1));
        for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, kInf), -tie}) {
          values.push_back({v, decimals});
        }
      }
    }
  }
  EXPECT_EQ(mismatches(values), 0);
}

// Float bit patterns, widened as the writers widen the floats they hold.
TEST(AppendFixed, RandomFloatsMatchPrintf) {
  std::mt19937 bits(20261223);
  std::vector<Value> values;
  for (int i = 0; i < 1000000; ++i) {
    const double v = double(std::bit_cast<float>(std::uint32_t(bits())));
    values.push_back({v, i % 2 ? 6 : 4});
  }
  EXPECT_EQ(mismatches(values), 0);
}

// Doubles from 1e-12 to 1e21, where both the integer path and its edge lie,
// at the report's 6 and 4 decimals.
TEST(AppendFixed, RandomDoublesInTheReportRangeMatchPrintf) {
  std::mt19937_64 bits(362);
  std::uniform_int_distribution<int> exponent(-40, 70);
  std::vector<Value> values;
  for (int i = 0; i < 1000000; ++i) {
    const double fraction = std::bit_cast<double>((bits() >> 12) | 0x3ff0000000000000u);  // [1,2)
    const double v = std::ldexp(fraction, exponent(bits));
    values.push_back({i % 4 < 2 ? -v : v, i % 2 ? 6 : 4});
  }
  EXPECT_EQ(mismatches(values), 0);
}

// Doubles of every bit pattern (most very large or very small), and doubles
// near one at every decimal count from 0 to 21.
TEST(AppendFixed, RandomDoublesOfEveryKindMatchPrintf) {
  std::mt19937_64 bits(363);
  std::vector<Value> values;
  for (int i = 0; i < 200000; ++i) {
    values.push_back({std::bit_cast<double>(std::uint64_t(bits())), i % 2 ? 6 : 4});
  }
  std::uniform_int_distribution<int> exponent(-70, 70);
  for (int i = 0; i < 400000; ++i) {
    const double fraction = std::bit_cast<double>((bits() >> 12) | 0x3ff0000000000000u);
    values.push_back({std::ldexp(fraction, exponent(bits)), i % 22});
  }
  EXPECT_EQ(mismatches(values), 0);
}

}  // namespace
