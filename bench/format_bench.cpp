// One Tarnwick-like report section of 4000 rows, written with one fprintf
// per row against one SectionText buffer and one fwrite, into /dev/null.
//
//   build/release/bench/format_bench
//
// The two pairs run in the same process, so their times compare directly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "report_text.h"

namespace {

constexpr int kRows = 4000;

// Thetas from 0 to 360 and second-derivative-like values of both signs and
// varied magnitude, held in float as the writers hold them.
struct Rows {
  std::vector<float> thetas, values;
  Rows() {
    std::mt19937 bits(361);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    std::uniform_int_distribution<int> scale(-6, 3);
    for (int i = 0; i < kRows; ++i) {
      thetas.push_back(float(360.0 * i / (kRows - 1)));
      values.push_back(value(bits) * float(std::pow(10.0, scale(bits))));
    }
  }
};

const Rows& rows() {
  static const Rows r;
  return r;
}

std::FILE* null_stream() {
  static std::FILE* out = std::fopen("/dev/null", "w");
  return out;
}

void Fprintf_TwoColumnRows(benchmark::State& state) {
  const Rows& r = rows();
  std::FILE* out = null_stream();
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      std::fprintf(out, "%f \t \t %f\n", double(r.thetas[i]), double(r.values[i]));
    }
    std::fflush(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void SectionText_TwoColumnRows(benchmark::State& state) {
  const Rows& r = rows();
  std::FILE* out = null_stream();
  tarnwick::SectionText section;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      section.fixed(r.thetas[i]).text(" \t \t ").fixed(r.values[i]).text("\n");
    }
    benchmark::DoNotOptimize(section.flush_to(out));
    std::fflush(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The sample rows: a four-decimal theta column.
void Fprintf_SampleRows(benchmark::State& state) {
  const Rows& r = rows();
  std::FILE* out = null_stream();
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      std::fprintf(out, "%0.4f \t \t %f  \n", double(r.thetas[i]), double(r.values[i]));
    }
    std::fflush(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void SectionText_SampleRows(benchmark::State& state) {
  const Rows& r = rows();
  std::FILE* out = null_stream();
  tarnwick::SectionText section;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      section.fixed(r.thetas[i], 4).text(" \t \t ").fixed(r.values[i]).text("  \n");
    }
    benchmark::DoNotOptimize(section.flush_to(out));
    std::fflush(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(Fprintf_TwoColumnRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(SectionText_TwoColumnRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fprintf_SampleRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(SectionText_SampleRows)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
