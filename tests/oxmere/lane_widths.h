// The lane widths a test can force on the batched Bezier evaluation, and
// what the processor itself reports of each, so that every width is a test
// of its own: passed where the processor has it, and where it lacks it,
// reported skipped under the width's name, never passed without running.
// A processor that lacks a width is no fault of the machine's set-up, so
// this is a skip under CI too.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "stages.h"

namespace lane_widths {

using oxmere::Lanes;

inline constexpr Lanes kForced[] = {Lanes::portable, Lanes::sse2, Lanes::avx2, Lanes::avx512};

// The name in a test's name.
inline const char* test_name(Lanes lanes) {
  switch (lanes) {
    case Lanes::automatic:
      return "automatic";
    case Lanes::portable:
      return "portable";
    case Lanes::sse2:
      return "sse2";
    case Lanes::avx2:
      return "avx2";
    case Lanes::avx512:
      return "avx512";
  }
  return "?";
}

// The name the processor's makers give the instructions.
inline const char* instructions(Lanes lanes) {
  switch (lanes) {
    case Lanes::sse2:
      return "SSE2";
    case Lanes::avx2:
      return "AVX2";
    case Lanes::avx512:
      return "AVX-512";
    default:
      return "plain double arithmetic";
  }
}

// Whether the processor has the width, asked of the processor rather than
// of the code tested (AVX-512: its foundation, which the lanes use).
inline bool processor_has(Lanes lanes) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  switch (lanes) {
    case Lanes::sse2:
      return __builtin_cpu_supports("sse2");
    case Lanes::avx2:
      return __builtin_cpu_supports("avx2");
    case Lanes::avx512:
      return __builtin_cpu_supports("avx512f");
    default:
      return true;
  }
#else
  return lanes == Lanes::automatic || lanes == Lanes::portable;
#endif
}

}  // namespace lane_widths

// Skips the running test, naming the width, where the processor lacks it.
#define SKIP_WIDTH_THE_PROCESSOR_LACKS(lanes)                                       \
  do {                                                                              \
    if (!lane_widths::processor_has(lanes))                                         \
      GTEST_SKIP() << "this processor has no " << lane_widths::instructions(lanes); \
  } while (false)

namespace oxmere {
// A width as a test's failure names it.
inline void PrintTo(Lanes lanes, std::ostream* out) { *out << lane_widths::test_name(lanes); }
}  // namespace oxmere
