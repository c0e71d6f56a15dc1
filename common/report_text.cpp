// Fixed-notation report text (see report_text.h).  Values whose scaled
// magnitude fits in 64 bits are converted in integers; the rest go through
// std::to_chars.
#include "report_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace flow {

namespace {

// Integer digits of the largest finite double (1.8e308).
constexpr int kMaxIntegerDigits = std::numeric_limits<double>::max_exponent10 + 1;

// Room on the stack for a short value's text.
constexpr std::size_t kShortRoom = 64;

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

// The number of decimal digits of `n` (1 for zero).
inline int digit_count(std::uint64_t n) {
  int count = 1;
  while (count <= kMaxExactDecimals && n >= kPowersOfTen[count]) ++count;
  return count;
}

// Writes `scaled`, the value times 10^decimals rounded to a whole number,
// with the point `decimals` digits from the right, at `at`; returns the
// end.  Called with a constant count for the report's 6 and 4 decimals, so
// the divisions are by constants.
template <int kDecimals>
char* put_scaled(char* at, std::uint64_t scaled) {
  static_assert(kDecimals >= 0 && kDecimals <= 9);
  constexpr std::uint64_t unit = kPowersOfTen[kDecimals];
  const std::uint64_t whole = scaled / unit;
  at += digit_count(whole);
  put_number(at, whole);
  if constexpr (kDecimals > 0) {
    *at = '.';
    at += 1 + kDecimals;
    put_digits<kDecimals>(at, std::uint32_t(scaled % unit));
  }
  return at;
}

char* put_scaled(char* at, std::uint64_t scaled, int decimals) {
  const std::uint64_t unit = kPowersOfTen[decimals];
  const std::uint64_t whole = scaled / unit;
  at += digit_count(whole);
  put_number(at, whole);
  if (decimals > 0) {
    *at = '.';
    at += 1 + decimals;
    put_digits(at, scaled % unit, decimals);
  }
  return at;
}

// The magnitude of a finite value times 10^decimals, rounded to a whole
// number as printf rounds, from its exact binary value in integers; the
// caller has checked that it fits in 64 bits.  The double is m * 2^e with a
// 53-bit integer m, so value * 10^d is m * 5^d * 2^(e+d): m * 5^d is exact
// in 128 bits (below 2^53 * 2^45), and the power of two is a shift.  A
// right shift is rounded to nearest with ties to even, from the bits
// shifted out.
std::uint64_t scaled_magnitude(double value, int decimals) {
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
  // A whole number below the bound: the shift keeps it below 2^64.
  if (shift >= 0) return std::uint64_t(product << shift);
  // The product is below 2^98, far below half of 2^-shift: rounds to 0.
  if (-shift >= 128) return 0;
  // Adding just under a half, and the quotient's lowest bit, carries into
  // the quotient exactly when the bits shifted out are above a half, or a
  // half with the quotient odd.  No branch: which way a value rounds is
  // unpredictable.
  const int drop = -shift;
  const Wide odd = (product >> drop) & 1;
  const Wide below_half = (Wide(1) << (drop - 1)) - 1;
  return std::uint64_t((product + below_half + odd) >> drop);
}

// Room for the text of any value at `decimals`: sign, every integer digit
// of the largest double, point and decimals ("-nan" and "-inf" are
// shorter).
std::size_t long_fixed_room(int decimals) {
  return std::size_t(1 + kMaxIntegerDigits + 1) + std::size_t(decimals);
}

// The text of any value at `decimals` (not negative) at `at`, which has
// long_fixed_room(decimals) bytes; returns the end.  Large magnitudes and
// long decimal counts go through the standard library's exact conversion.
char* put_long_fixed(char* at, double value, int decimals) {
  if (!std::isfinite(value)) {
    if (std::signbit(value)) *at++ = '-';
    const std::string_view word = std::isnan(value) ? "nan" : "inf";
    return std::copy(word.begin(), word.end(), at);
  }
  return std::to_chars(at, at + long_fixed_room(decimals), value, std::chars_format::fixed,
                       decimals)
      .ptr;
}

}  // namespace

char* put_short_fixed(char* at, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  if (decimals > kMaxExactDecimals) return nullptr;
  // Also false for a NaN and the infinities.
  if (!(std::fabs(value) * kPowersOfTenDouble[decimals] < kScaledBound)) return nullptr;
  const std::uint64_t scaled = scaled_magnitude(value, decimals);
  *at = '-';
  at += std::signbit(value) ? 1 : 0;
  switch (decimals) {
    case 6:
      return put_scaled<6>(at, scaled);
    case 4:
      return put_scaled<4>(at, scaled);
    default:
      return put_scaled(at, scaled, decimals);
  }
}

void append_fixed(std::string& out, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  char room[kShortRoom];
  static_assert(kShortRoom >= kShortFixedRoom);
  if (char* const end = put_short_fixed(room, value, decimals); end != nullptr) {
    out.append(room, std::size_t(end - room));
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + long_fixed_room(decimals));
  const char* const end = put_long_fixed(out.data() + start, value, decimals);
  out.resize(std::size_t(end - out.data()));
}

void SectionText::grow(std::size_t bytes) {
  bytes_.resize(std::max(size_ + bytes, 2 * bytes_.size()));
}

void SectionText::append_long_fixed(double value, int decimals) {
  if (decimals < 0) decimals = 6;
  char* const at = room(long_fixed_room(decimals));
  size_ = std::size_t(put_long_fixed(at, value, decimals) - bytes_.data());
}

bool written_alike(double a, double b) {
  if (a == b) return true;
  if (!(std::fabs(a - b) <= 1e-5)) return false;
  char text_a[400], text_b[400];
  std::snprintf(text_a, sizeof text_a, "%f", a);
  std::snprintf(text_b, sizeof text_b, "%f", b);
  return std::strtod(text_a, nullptr) == std::strtod(text_b, nullptr);
}

// The calling thread writes the blocks in order as the helpers finish
// them; a helper takes the next block once its text is free, that is once
// the block as many places before it has been written.
void SectionWriter::rows_in_blocks(std::size_t count, const BlockFormat& format) {
  write();  // what the section holds goes first
  const std::size_t blocks = (count + kBlockRows - 1) / kBlockRows;
  const auto rows_of = [&](std::size_t block, SectionText& text) {
    format(text, block * kBlockRows, std::min(count, (block + 1) * kBlockRows));
  };
  const std::size_t slots = 2 * std::size_t(threads_);
  // Each text on cache lines of its own: the threads append to them at once.
  struct alignas(64) Slot {
    SectionText text;
  };
  std::vector<Slot> texts(slots);
  std::vector<std::size_t> formed(slots, blocks);  // the block each text holds
  std::mutex lock;
  std::condition_variable changed;
  std::size_t next = 0, written = 0;  // under the lock
  bool stop = false, out_of_memory = false;
  const auto helper = [&] {
    for (;;) {
      std::size_t block = 0;
      {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return stop || next == blocks || next < written + slots; });
        if (stop || next == blocks) return;
        block = next++;
      }
      bool formatted = true;
      try {
        rows_of(block, texts[block % slots].text);
      } catch (const std::bad_alloc&) {
        formatted = false;  // thrown again on the calling thread
      }
      {
        std::lock_guard<std::mutex> held(lock);
        if (formatted) formed[block % slots] = block;
        out_of_memory = out_of_memory || !formatted;
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads_; ++t) {
    try {
      helpers.emplace_back(helper);
    } catch (const std::system_error&) {
      break;  // fewer helpers: they still take every block
    }
  }
  for (std::size_t block = 0; block < blocks; ++block) {
    SectionText& text = texts[block % slots].text;
    if (helpers.empty()) {
      rows_of(block, text);
    } else {
      std::unique_lock<std::mutex> held(lock);
      changed.wait(held, [&] { return out_of_memory || formed[block % slots] == block; });
      if (out_of_memory) break;
    }
    if (!text.flush_to(file_)) failed_ = true;
    {
      std::lock_guard<std::mutex> held(lock);
      written = block + 1;
    }
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> held(lock);
    stop = true;
  }
  changed.notify_all();
  for (std::thread& h : helpers) h.join();
  if (out_of_memory) throw std::bad_alloc();
}

bool SectionText::flush_to(std::FILE* out) {
  const std::size_t written = size_ == 0 ? 0 : std::fwrite(bytes_.data(), 1, size_, out);
  const bool complete = written == size_;
  size_ = 0;
  return complete;
}

}  // namespace flow
