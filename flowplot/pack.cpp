// Packing a column of numbers for the page (see pack.h).

#include "pack.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The integers m of the values with m / 10^6 reading back as each value;
// false where a value has none (not finite, too large, or with more
// digits, as a value held in double).
bool quantise(std::span<const double> values, std::vector<std::int64_t>& m) {
  const double scale = power_of_ten(kExponent);
  m.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double q = std::round(values[i] * scale);
    if (!(std::fabs(q) <= kLargest)) return false;  // also NaN
    m[i] = std::int64_t(q);
    if (double(m[i]) / scale != values[i]) return false;
  }
  return true;
}

std::uint64_t zigzag(std::int64_t v) { return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63); }

std::size_t varint_size(std::uint64_t v) { return 1 + std::size_t(std::bit_width(v | 1) - 1) / 7; }

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += char((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += char(v);
}

// The deltas taken `order` times, the first from 0.
std::string deltas(std::span<const std::int64_t> m, int order) {
  std::string out;
  out.reserve(m.size() + m.size() / 2);
  std::int64_t last = 0, last_delta = 0;
  for (const std::int64_t value : m) {
    const std::int64_t delta = value - last;
    put_varint(out, zigzag(order == 2 ? delta - last_delta : delta));
    last = value, last_delta = delta;
  }
  return out;
}

int smaller_order(std::span<const std::int64_t> m) {
  std::size_t once = 0, twice = 0;
  std::int64_t last = 0, last_delta = 0;
  for (const std::int64_t value : m) {
    const std::int64_t delta = value - last;
    once += varint_size(zigzag(delta)), twice += varint_size(zigzag(delta - last_delta));
    last = value, last_delta = delta;
  }
  return twice < once ? 2 : 1;
}

// The doubles' bytes, little-endian, byte k of every value together: the
// high bytes of neighbouring values, and the low bytes of floats widened
// to double (the decks' stations), repeat and deflate well.
std::string byte_planes(std::span<const double> values) {
  const std::size_t n = values.size();
  std::string out(n * 8, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(values[i]);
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

}  // namespace

PackedColumn pack_column(std::span<const double> values) {
  PackedColumn column;
  column.count = values.size();
  std::vector<std::int64_t> m;
  std::string bytes;
  if (quantise(values, m)) {
    column.exponent = kExponent;
    column.order = smaller_order(m);
    bytes = deltas(m, column.order);
  } else {
    column.raw = true;
    bytes = byte_planes(values);
  }
  std::string packed;
  column.deflated = deflated(bytes, packed);
  column.base64 = base64(column.deflated ? packed : bytes);
  return column;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) {
    return std::uint32_t(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kDigits[n >> 18], out += kDigits[(n >> 12) & 63], out += kDigits[(n >> 6) & 63],
        out += kDigits[n & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t n = byte(i) << 16 | (two ? byte(i + 1) << 8 : 0);
    out += kDigits[n >> 18], out += kDigits[(n >> 12) & 63];
    out += two ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace flowplot
