// The fixed-notation tests' reference: what printf prints for a double at a
// number of decimals, what append_fixed gives, and a count of the values on
// which they differ.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/report_text.h"

namespace fixed_text {

// printf's bytes, with the reports' own format strings where the decimals
// are theirs ("%f" for 6, "%0.4f" for 4), "%.*f" otherwise.
inline std::string printf_fixed(double value, int decimals = 6) {
  const auto print = [&](char* out, std::size_t size) {
    if (decimals == 6) return std::snprintf(out, size, "%f", value);
    if (decimals == 4) return std::snprintf(out, size, "%0.4f", value);
    return std::snprintf(out, size, "%.*f", decimals, value);
  };
  std::vector<char> text(std::size_t(print(nullptr, 0)) + 1);
  print(text.data(), text.size());
  return text.data();
}

inline std::string fixed(double value, int decimals = 6) {
  std::string out;
  flow::append_fixed(out, value, decimals);
  return out;
}

struct Value {
  double value;
  int decimals;
};

// Counts the values whose text differs from printf's and shows the first few.
inline int mismatches(const std::vector<Value>& values) {
  int count = 0;
  for (const Value& v : values) {
    const std::string expected = printf_fixed(v.value, v.decimals);
    const std::string got = fixed(v.value, v.decimals);
    if (got == expected) continue;
    if (++count <= 5) {
      ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint64_t>(v.value) << std::dec
                    << " decimals " << v.decimals << ": printf " << expected << ", append_fixed "
                    << got;
    }
  }
  return count;
}

inline int mismatches(const std::vector<double>& values, int decimals = 6) {
  std::vector<Value> at;
  at.reserve(values.size());
  for (const double v : values) at.push_back({v, decimals});
  return mismatches(at);
}

}  // namespace fixed_text
