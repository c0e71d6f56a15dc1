// Readers of Oxmere's input deck, one per item of its layout, over the
// shared primitives (common/deck_reader.h: line skips of at most 1023
// characters, label words consumed whole, integers with the meaning of "%d"
// that refuse values beyond the int range, numbers that end at white space
// and must be finite).  The deck is read strictly in sequence; each reader
// checks every read it makes and says what became of it.
#include <cstdio>

#include "stages.h"

namespace oxmere {

namespace {

// The shared primitives, as stage statuses.  A sign alone at the deck's end
// is the deck ending before the number.
Status skip_line(std::FILE* deck) { return to_status(flow::skip_line(deck)); }
Status skip_word(std::FILE* deck, bool trailing_space) {
  return to_status(flow::skip_word(deck, trailing_space));
}
Status read_int(std::FILE* deck, int* value) {
  return to_status(flow::read_int(deck, value, flow::LoneSign::missing));
}
Status read_float(std::FILE* deck, float* value) {
  return to_status(flow::read_float(deck, value));
}

}  // namespace

Status read_header_count(std::FILE* deck, int* count, long* start) {
  flow::mark(deck, start);
  for (int line = 0; line < 3; ++line) {
    const Status status = skip_line(deck);
    if (status != Status::ok) return status;
  }
  flow::mark(deck, start);
  return read_int(deck, count);
}

Status read_control_values(std::FILE* deck, CurvePoint* points, int count, int* values_read,
                           long* start, TypedValues* typed, const std::string* text) {
  *values_read = 0;
  if (!text) typed = nullptr;
  if (typed) {
    typed->values.resize(count);
    typed->resolution.resize(count);
  }
  for (int i = 0; i < count; ++i) {
    long value_start = 0;
    flow::mark(deck, &value_start);
    if (start) *start = value_start;
    double value = 0.0;
    Status status = to_status(flow::read_double(deck, &value));
    if (status == Status::ok && typed) {
      const flow::TypedNumber number = flow::typed_number(*text, value_start);
      typed->values[i] = number.value;
      typed->resolution[i] = number.resolution;
    }
    // The white space after the value, line ends included.
    if (status == Status::ok) status = to_status(flow::skip_space(deck));
    if (status != Status::ok) return status;
    points[i].value = value;
    points[i].theta = control_theta(i, count);
    *values_read = i + 1;
  }
  return Status::ok;
}

Status read_line_count(std::FILE* deck, int* count, long* start) {
  flow::mark(deck, start);
  const Status status = skip_line(deck);
  if (status != Status::ok) return status;
  flow::mark(deck, start);
  return read_int(deck, count);
}

Status read_line_value(std::FILE* deck, float* value, long* start) {
  flow::mark(deck, start);
  const Status status = skip_line(deck);
  if (status != Status::ok) return status;
  flow::mark(deck, start);
  return read_float(deck, value);
}

Status read_label_line_value(std::FILE* deck, float* value, long* start) {
  flow::mark(deck, start);
  Status status = skip_word(deck, true);
  if (status != Status::ok) return status;
  status = skip_line(deck);
  if (status != Status::ok) return status;
  flow::mark(deck, start);
  return read_float(deck, value);
}

Status read_label_value(std::FILE* deck, float* value, long* start) {
  flow::mark(deck, start);
  Status status = skip_word(deck, false);
  if (status != Status::ok) return status;
  status = skip_line(deck);
  if (status != Status::ok) return status;
  flow::mark(deck, start);
  return read_float(deck, value);
}

}  // namespace oxmere
