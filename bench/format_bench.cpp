// One Tarnwick-like report section of 4000 rows, written with one fprintf
// per row against one SectionText buffer and one fwrite, into /dev/null;
// and the values alone, through append_fixed against std::to_chars (what
// append_fixed used throughout before its integer path).
//
//   build/release/bench/format_bench
//
// The pairs run in the same process, so their times compare directly.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/report_text.h"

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
  flow::SectionText section;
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
  flow::SectionText section;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      section.fixed(r.thetas[i], 4).text(" \t \t ").fixed(r.values[i]).text("  \n");
    }
    benchmark::DoNotOptimize(section.flush_to(out));
    std::fflush(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The rows' values as the report prints them: the theta at 4 and at 6
// decimals, the value at 6.
void AppendFixed_Values(benchmark::State& state) {
  const Rows& r = rows();
  std::string out;
  out.reserve(std::size_t(kRows) * 64);
  for (auto _ : state) {
    out.clear();
    for (int i = 0; i < kRows; ++i) {
      flow::append_fixed(out, r.thetas[i], 4);
      flow::append_fixed(out, r.thetas[i], 6);
      flow::append_fixed(out, r.values[i], 6);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * 3);
}

void to_chars_fixed(std::string& out, double value, int decimals) {
  char room[64];
  const auto result =
      std::to_chars(room, room + sizeof room, value, std::chars_format::fixed, decimals);
  out.append(room, result.ptr);
}

void ToChars_Values(benchmark::State& state) {
  const Rows& r = rows();
  std::string out;
  out.reserve(std::size_t(kRows) * 64);
  for (auto _ : state) {
    out.clear();
    for (int i = 0; i < kRows; ++i) {
      to_chars_fixed(out, r.thetas[i], 4);
      to_chars_fixed(out, r.thetas[i], 6);
      to_chars_fixed(out, r.values[i], 6);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * 3);
}

}  // namespace

BENCHMARK(ToChars_Values)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppendFixed_Values)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fprintf_TwoColumnRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(SectionText_TwoColumnRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fprintf_SampleRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(SectionText_SampleRows)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
