// Packing a column of numbers for the page (see pack.h).  A long run's
// columns hold a million values each and are packed on threads side by
// side, so the passes read the values where they are and write each result
// once, at its size.

#include "pack.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#ifdef FLOWPLOT_HAVE_ZLIB
#include <zlib.h>
#endif

namespace flowplot {

namespace {

// Integers this small keep their deltas of deltas exact in the script's
// doubles (under 2^53 after zigzag coding).
constexpr double kLargest = 1125899906842624.0;  // 2^50
constexpr int kExponent = 6;                     // the report's decimals

// 10^e as the script reads "1e<e>", correctly rounded: both sides divide
// by the same double.
double power_of_ten(int e) { return std::strtod(("1e" + std::to_string(e)).c_str(), nullptr); }

std::uint64_t zigzag(std::int64_t v) { return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63); }

std::size_t varint_size(std::uint64_t v) { return 1 + std::size_t(std::bit_width(v | 1) - 1) / 7; }

// Writes v at out, returns the end.
char* put_varint(char* out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = char((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *out++ = char(v);
  return out;
}

// The values' integers m, with m / 10^6 reading back as each value.
template <typename Value>
class Integers {
 public:
  Integers(std::size_t count, Value value) : count_(count), value_(value) {}

  // Whether every value has its integer (none where a value is not finite,
  // too large, or has more digits, as a value held in double); the sizes of
  // its deltas taken once and twice.
  bool exact(std::size_t sizes[2]) const {
    sizes[0] = sizes[1] = 0;
    std::int64_t last = 0, last_delta = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const double v = value_(i), q = std::round(v * scale_);
      if (!(std::fabs(q) <= kLargest)) return false;  // also NaN
      const auto m = std::int64_t(q);
      if (double(m) / scale_ != v) return false;
      const std::int64_t delta = m - last;
      sizes[0] += varint_size(zigzag(delta)), sizes[1] += varint_size(zigzag(delta - last_delta));
      last = m, last_delta = delta;
    }
    return true;
  }
  // The deltas taken `order` times, the first from 0, as zigzag varints.
  std::string deltas(int order, std::size_t size) const {
    std::string out(size, '\0');
    char* end = out.data();
    std::int64_t last = 0, last_delta = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const auto m = std::int64_t(std::round(value_(i) * scale_));
      const std::int64_t delta = m - last;
      end = put_varint(end, zigzag(order == 2 ? delta - last_delta : delta));
      last = m, last_delta = delta;
    }
    return out;
  }

 private:
  std::size_t count_;
  Value value_;
  double scale_ = power_of_ten(kExponent);
};

// The doubles' bytes, little-endian, byte k of every value together: the
// high bytes of neighbouring values, and the low bytes of floats widened
// to double (the decks' stations), repeat and deflate well.
template <typename Value>
std::string byte_planes(std::size_t n, Value value) {
  std::string out(n * 8, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(value(i));
    for (std::size_t b = 0; b < 8; ++b) out[b * n + i] = char((bits >> (8 * b)) & 0xFF);
  }
  return out;
}

// Deflated in zlib's format, which the browser's DecompressionStream
// ("deflate") reads; false without zlib or when it fails.
bool deflated(const std::string& bytes, std::string& out) {
#ifdef FLOWPLOT_HAVE_ZLIB
  uLongf size = compressBound(uLong(bytes.size()));
  out.resize(size);
  // The fastest level: the varints are what makes the column small, and
  // the page must be written in a fraction of a second.
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()),
                Z_BEST_SPEED) != Z_OK)
    return false;
  out.resize(size);
  return true;
#else
  (void)bytes, (void)out;
  return false;
#endif
}

template <typename Value>
PackedColumn pack(std::size_t n, Value value) {
  PackedColumn column;
  column.count = n;
  const Integers<Value> integers(n, value);
  std::size_t sizes[2];
  std::string bytes;
  if (integers.exact(sizes)) {
    column.exponent = kExponent;
    column.order = sizes[1] < sizes[0] ? 2 : 1;
    bytes = integers.deltas(column.order, sizes[column.order - 1]);
  } else {
    column.raw = true;
    bytes = byte_planes(n, value);
  }
  std::string packed;
  column.deflated = deflated(bytes, packed);
  column.base64 = base64(column.deflated ? packed : bytes);
  return column;
}

}  // namespace

PackedColumn pack_column(std::span<const double> values) {
  return pack(values.size(), [values](std::size_t i) { return values[i]; });
}

PackedColumn pack_column(std::span<const Point> points, bool thetas) {
  if (thetas) return pack(points.size(), [points](std::size_t i) { return points[i].theta; });
  return pack(points.size(), [points](std::size_t i) { return points[i].value; });
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto byte = [&](std::size_t k) {
    return std::uint32_t(static_cast<unsigned char>(bytes[k]));
  };
  std::size_t i = 0, o = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out[o] = kDigits[n >> 18], out[o + 1] = kDigits[(n >> 12) & 63];
    out[o + 2] = kDigits[(n >> 6) & 63], out[o + 3] = kDigits[n & 63];
  }
  if (i < bytes.size()) {  // one or two bytes left: the rest stays '='
    const bool two = i + 1 < bytes.size();
    const std::uint32_t n = byte(i) << 16 | (two ? byte(i + 1) << 8 : 0);
    out[o] = kDigits[n >> 18], out[o + 1] = kDigits[(n >> 12) & 63];
    if (two) out[o + 2] = kDigits[(n >> 6) & 63];
  }
  return out;
}

}  // namespace flowplot
