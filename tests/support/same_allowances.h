// Two measurements of a curve's rounding allowances, every field compared
// bit for bit (a NaN equals itself, and -0.0 differs from 0.0).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/program.h"

// Copies the bytes with memcpy, since reading a double through an integer pointer is undefined in
// C++. Two NaNs match only if their sign and payload bits agree too.
inline std::uint64_t allowance_bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline void expect_same_allowances(const flow::RoundingAllowances& a,
                                   const flow::RoundingAllowances& b) {
  // A size mismatch returns from this helper before the loop can index past the shorter list; the
  // calling test itself still goes on.
  ASSERT_EQ(a.reference_d2.size(), b.reference_d2.size());
  ASSERT_EQ(a.typed_d2.size(), b.typed_d2.size());
  for (std::size_t i = 0; i < a.reference_d2.size(); ++i) {
    // EXPECT rather than ASSERT, so one run reports every differing sample. A failure prints the
    // bit patterns as integers, not the doubles.
    EXPECT_EQ(allowance_bits(a.reference_d2[i]), allowance_bits(b.reference_d2[i]))
        << "unusual sample " << i;
    EXPECT_EQ(allowance_bits(a.typed_d2[i]), allowance_bits(b.typed_d2[i]))
        << "unusual sample " << i;
  }
  EXPECT_EQ(allowance_bits(a.reference_mean), allowance_bits(b.reference_mean));
  EXPECT_EQ(allowance_bits(a.reference_std_dev), allowance_bits(b.reference_std_dev));
  EXPECT_EQ(allowance_bits(a.typed_mean), allowance_bits(b.typed_mean));
  EXPECT_EQ(allowance_bits(a.typed_std_dev), allowance_bits(b.typed_std_dev));
  EXPECT_EQ(allowance_bits(a.reference_error), allowance_bits(b.reference_error));
  EXPECT_EQ(allowance_bits(a.floor_sample), allowance_bits(b.floor_sample));
  EXPECT_EQ(allowance_bits(a.floor_std_dev), allowance_bits(b.floor_std_dev));
}
