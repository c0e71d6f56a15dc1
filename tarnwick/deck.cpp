// Readers of Tarnwick's input deck, one per item of its layout, over the
// shared primitives (common/deck_reader.h).  Every number read is checked; a
// label word is consumed whole, whatever its length, and the rest of its
// line is dropped.  A number ends at white space or at the end of the deck,
// and must be finite.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "stages.h"

namespace tarnwick {

namespace {

// A count in [min_count, max_count]; a sign alone at the deck's end is not a
// number.
Status read_count(std::FILE* deck, int* count, int min_count, int max_count) {
  int value = 0;
  const Status status = to_status(flow::read_int(deck, &value, flow::LoneSign::not_a_number));
  if (status != Status::ok) return status;
  if (value < min_count || value > max_count) return Status::out_of_range;
  *count = value;
  return Status::ok;
}

Status read_float(std::FILE* deck, float* value) {
  return to_status(flow::read_float(deck, value));
}

// Skips lines and label words unchecked: a skip that finds the deck ended or
// broken leaves that to the number read after it, which reports it from
// where it stands.
void skip_line(std::FILE* deck) { (void)flow::skip_line(deck); }

// A label word of any length, then the rest of its line.
void skip_label_line(std::FILE* deck) {
  if (flow::skip_word(deck, false) != flow::ReadStatus::ok) return;
  skip_line(deck);
}

}  // namespace

Status read_header_count(std::FILE* deck, int* count, int min_count, int max_count, long* start) {
  for (int line = 0; line < 3; ++line) skip_line(deck);
  flow::mark(deck, start);
  return read_count(deck, count, min_count, max_count);
}

Status read_point_pairs(std::FILE* deck, float* thetas, float* values, int count, int* failed_index,
                        bool* failed_theta, long* failed_start, TypedPoints* typed,
                        const std::string* text) {
  if (!text) typed = nullptr;
  if (typed) {
    typed->thetas.resize(count);
    typed->values.resize(count);
    typed->resolution.resize(count);
  }
  for (int i = 0; i < count; ++i) {
    long theta_start = 0, value_start = 0;
    flow::mark(deck, &theta_start);
    if (failed_start) *failed_start = theta_start;
    Status status = read_float(deck, &thetas[i]);
    if (status == Status::ok) {
      if (typed) typed->thetas[i] = flow::typed_number(*text, theta_start).value;
      flow::mark(deck, &value_start);
      if (failed_start) *failed_start = value_start;
      status = read_float(deck, &values[i]);
      *failed_theta = false;
    } else {
      *failed_theta = true;
    }
    if (status != Status::ok) {
      *failed_index = i;
      return status;
    }
    if (typed) {
      const flow::TypedNumber value = flow::typed_number(*text, value_start);
      typed->values[i] = value.value;
      typed->resolution[i] = value.resolution;
    }
  }
  return Status::ok;
}

Status read_label_count(std::FILE* deck, int* count, int min_count, int max_count, long* start) {
  skip_label_line(deck);
  flow::mark(deck, start);
  return read_count(deck, count, min_count, max_count);
}

Status read_label_value(std::FILE* deck, float* value, long* start) {
  skip_label_line(deck);
  flow::mark(deck, start);
  return read_float(deck, value);
}

}  // namespace tarnwick
