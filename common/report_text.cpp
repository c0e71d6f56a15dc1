// Fixed-notation report text (see report_text.h).  Values whose scaled
// magnitude fits in 64 bits are converted in integers; the rest go through
// std::to_chars.
#include "report_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace flow {

namespace {

// Integer digits of the largest finite double (1.8e308).
constexpr int kMaxIntegerDigits = std::numeric_limits<double>::max_exponent10 + 1;

// Room for every value below 1e40 at up to 17 decimals, so the common case
// converts on the stack.
constexpr int kShortRoom = 64;

__extension__ typedef unsigned __int128 Wide;

// The largest decimal count the integer path takes: 10^19 is the largest
// power of ten below 2^64.
constexpr int kMaxExactDecimals = 19;

constexpr std::uint64_t kPowersOfTen[kMaxExactDecimals + 1] = {1u,
                                                               10u,
                                                               100u,
                                                               1000u,
                                                               10000u,
                                                               100000u,
                                                               1000000u,
                                                               10000000u,
                                                               100000000u,
                                                               1000000000u,
                                                               10000000000u,
                                                               100000000000u,
                                                               1000000000000u,
                                                               10000000000000u,
                                                               100000000000000u,
                                                               1000000000000000u,
                                                               10000000000000000u,
                                                               100000000000000000u,
                                                               1000000000000000000u,
                                                               10000000000000000000u};

constexpr std::uint64_t kPowersOfFive[kMaxExactDecimals + 1] = {1u,
                                                                5u,
                                                                25u,
                                                                125u,
                                                                625u,
                                                                3125u,
                                                                15625u,
                                                                78125u,
                                                                390625u,
                                                                1953125u,
                                                                9765625u,
                                                                48828125u,
                                                                244140625u,
                                                                1220703125u,
                                                                6103515625u,
                                                                30517578125u,
                                                                152587890625u,
                                                                762939453125u,
                                                                3814697265625u,
                                                                19073486328125u};

// The same powers of ten as doubles, each exact (10^d is 5^d * 2^d, and
// 5^19 is below 2^53).
constexpr double kPowersOfTenDouble[kMaxExactDecimals + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The scaled value |value| * 10^decimals below this bound, rounded to a
// whole number, fits in 64 bits: the product in double is within a relative
// 2^-53 of the exact one, so the exact product is below 1.0000001e19, and
// adding a half keeps it below 2^64 (1.84e19).
constexpr double kScaledBound = 1e19;

// Two decimal digits of every number below 100, "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the `count` lowest decimal digits of `n` (zeros in front where `n`
// has fewer) ending just before `end`; returns where they start.
inline char* put_digits(char* end, std::uint64_t n, int count) {
  while (count >= 2) {
    const unsigned pair = unsigned(n % 100) * 2;
    n /= 100;
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
    count -= 2;
  }
  if (count == 1) *--end = char('0' + n % 10);
  return end;
}

// The same with the count known when compiling and `n` below 10^9, in
// 32-bit arithmetic, unrolled.
template <int kCount>
inline char* put_digits(char* end, std::uint32_t n) {
  static_assert(kCount >= 0 && kCount <= 9);
  if constexpr (kCount >= 2) {
    const unsigned pair = unsigned(n % 100) * 2;
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
    return put_digits<kCount - 2>(end, n / 100);
  } else if constexpr (kCount == 1) {
    *--end = char('0' + n);
    return end;
  } else {
    return end;
  }
}

// Writes every decimal digit of `n` (one "0" for zero) ending just before
// `end`; returns where they start.
template <typename Unsigned>
inline char* put_whole(char* end, Unsigned n) {
  while (n >= 100) {
    const unsigned pair = unsigned(n % 100) * 2;
    n /= 100;
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
  }
  if (n >= 10) {
    end -= 2;
    end[0] = kDigitPairs[n * 2];
    end[1] = kDigitPairs[n * 2 + 1];
  } else {
    *--end = char('0' + n);
  }
  return end;
}

// The same, in 32-bit arithmetic where the number allows.
inline char* put_number(char* end, std::uint64_t n) {
  return n <= 0xffffffffu ? put_whole(end, std::uint32_t(n)) : put_whole(end, n);
}

// The digits of `scaled`, the value times 10^decimals rounded to a whole
// number, with the point `decimals` digits from the right and the sign,
// appended.  Called with a constant count for the report's 6 and 4
// decimals, so the divisions are by constants.
template <int kDecimals>
void append_scaled(std::string& out, std::uint64_t scaled, bool negative) {
  static_assert(kDecimals >= 0 && kDecimals <= 9);
  // Sign, up to 20 integer digits, the point and up to 19 decimals.
  char room[48];
  char* const end = room + sizeof room;
  char* first = end;
  if constexpr (kDecimals == 0) {
    first = put_number(end, scaled);
  } else {
    constexpr std::uint64_t unit = kPowersOfTen[kDecimals];
    first = put_digits<kDecimals>(end, std::uint32_t(scaled % unit));
    *--first = '.';
    first = put_number(first, scaled / unit);
  }
  if (negative) *--first = '-';
  out.append(first, end);
}

void append_scaled(std::string& out, std::uint64_t scaled, bool negative, int decimals) {
  char room[48];
  char* const end = room + sizeof room;
  char* first = end;
  if (decimals == 0) {
    first = put_number(end, scaled);
  } else {
    const std::uint64_t unit = kPowersOfTen[decimals];
    first = put_digits(end, scaled % unit, decimals);
    *--first = '.';
    first = put_number(first, scaled / unit);
  }
  if (negative) *--first = '-';
  out.append(first, end);
}

// The fixed text of a finite value whose scaled magnitude fits in 64 bits,
// from its exact binary value in integers.  The double is m * 2^e with a
// 53-bit integer m, so value * 10^d is m * 5^d * 2^(e+d): m * 5^d is exact
// in 128 bits (below 2^53 * 2^45), and the power of two is a shift.  A
// right shift is rounded as printf rounds, to nearest with ties to even,
// from the bits shifted out.  Returns false, writing nothing, where the
// value is outside what this path covers.
bool append_fixed_exact(std::string& out, double value, int decimals) {
  if (decimals > kMaxExactDecimals) return false;
  const double magnitude = std::fabs(value);
  if (!(magnitude * kPowersOfTenDouble[decimals] < kScaledBound)) return false;

  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const int biased_exponent = int((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
  int exponent = -1074;  // subnormals and zero
  if (biased_exponent != 0) {
    mantissa |= std::uint64_t(1) << 52;
    exponent = biased_exponent - 1075;
  }

  const Wide product = Wide(mantissa) * kPowersOfFive[decimals];
  const int shift = exponent + decimals;
  std::uint64_t scaled;
  if (shift >= 0) {
    // A whole number below the bound: the shift keeps it below 2^64.
    scaled = std::uint64_t(product << shift);
  } else if (-shift >= 128) {
    // The product is below 2^98, far below half of 2^-shift: rounds to 0.
    scaled = 0;
  } else {
    // Adding just under a half, and the quotient's lowest bit, carries into
    // the quotient exactly when the bits shifted out are above a half, or
    // a half with the quotient odd.  No branch: which way a value rounds is
    // unpredictable.
    const int drop = -shift;
    const Wide odd = (product >> drop) & 1;
    const Wide below_half = (Wide(1) << (drop - 1)) - 1;
    scaled = std::uint64_t((product + below_half + odd) >> drop);
  }

  const bool negative = std::signbit(value);
  switch (decimals) {
    case 6:
      append_scaled<6>(out, scaled, negative);
      break;
    case 4:
      append_scaled<4>(out, scaled, negative);
      break;
    default:
      append_scaled(out, scaled, negative, decimals);
      break;
  }
  return true;
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  if (!std::isfinite(value)) {
    if (std::signbit(value)) out.push_back('-');
    out.append(std::isnan(value) ? "nan" : "inf");
    return;
  }
  if (append_fixed_exact(out, value, decimals)) return;
  // Large magnitudes and long decimal counts: the standard library's exact
  // conversion.
  char room[kShortRoom];
  auto [end, ec] =
      std::to_chars(room, room + kShortRoom, value, std::chars_format::fixed, decimals);
  if (ec == std::errc()) {
    out.append(room, end);
    return;
  }
  // Too long for the stack: sign, every integer digit, point and decimals.
  const std::size_t start = out.size();
  out.resize(start + 1 + kMaxIntegerDigits + 1 + std::size_t(decimals));
  char* const first = out.data() + start;
  end =
      std::to_chars(first, out.data() + out.size(), value, std::chars_format::fixed, decimals).ptr;
  out.resize(start + std::size_t(end - first));
}

bool written_alike(double a, double b) {
  if (a == b) return true;
  if (!(std::fabs(a - b) <= 1e-5)) return false;
  char text_a[400], text_b[400];
  std::snprintf(text_a, sizeof text_a, "%f", a);
  std::snprintf(text_b, sizeof text_b, "%f", b);
  return std::strtod(text_a, nullptr) == std::strtod(text_b, nullptr);
}

bool SectionText::flush_to(std::FILE* out) {
  const std::size_t written =
      buffer_.empty() ? 0 : std::fwrite(buffer_.data(), 1, buffer_.size(), out);
  const bool complete = written == buffer_.size();
  buffer_.clear();
  return complete;
}

}  // namespace flow
