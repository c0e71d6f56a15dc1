// The numbers a flowplot page holds, read back as its script reads them:
// the JSON in its data element, each packed column base64-decoded, inflated
// where it is deflated, then its zigzag varints summed once or twice and
// divided by 10^e, or its doubles put together from their byte planes.
#pragma once

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace flowplot_test {

inline std::string from_base64(const std::string& text) {
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;  // the padding
    bits = bits << 6 | std::uint32_t(v), held += 6;
    if (held >= 8) out += char((bits >> (held - 8)) & 0xFF), held -= 8;
  }
  return out;
}

inline std::string inflated(const std::string& bytes, std::size_t most) {
  std::string out(most + 16, '\0');
  uLongf size = uLongf(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size())) != Z_OK)
    return "";
  out.resize(size);
  return out;
}

inline std::vector<double> unpacked_column(const nlohmann::json& column) {
  const std::size_t n = column["n"];
  std::string bytes = from_base64(column["z"]);
  if (column["d"] == 1) bytes = inflated(bytes, n * 10);
  std::vector<double> values(n);
  if (column["e"].is_null()) {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t bits = 0;
      for (std::size_t b = 0; b < 8; ++b)
        bits |= std::uint64_t(static_cast<unsigned char>(bytes.at(b * n + i))) << (8 * b);
      values[i] = std::bit_cast<double>(bits);
    }
    return values;
  }
  const int e = column["e"];
  const double scale = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
  std::size_t at = 0;
  std::int64_t m = 0, delta = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t z = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(bytes.at(at++));
      z |= std::uint64_t(b & 0x7F) << shift;
      if (b < 0x80) break;
    }
    const std::int64_t x = std::int64_t(z >> 1) ^ -std::int64_t(z & 1);
    if (column["o"] == 2)
      delta += x, m += delta;
    else
      m += x;
    values[i] = double(m) / scale;
  }
  return values;
}

// The page's data and its columns, unpacked; false when it holds none.
inline bool page_data(const std::string& page, nlohmann::json& json,
                      std::vector<std::vector<double>>& columns) {
  const std::string head = "<script type=\"application/json\" id=\"data\">";
  const std::size_t from = page.find(head);
  if (from == std::string::npos) return false;
  const std::size_t begin = from + head.size();
  json = nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin));
  for (const nlohmann::json& column : json["cols"]) columns.push_back(unpacked_column(column));
  return true;
}

}  // namespace flowplot_test
