// Readers of the input deck.  The deck is read strictly in sequence; each
// reader checks every read it makes and says what became of it.
//
// Line skips read into a 1024-byte buffer, so one skip consumes at most
// 1023 characters and ends after a line end.  Label words are consumed
// whole, whatever their length, and none of them is kept.  Integers are
// read by a reader of our own with the meaning of "%d" (white space, an
// optional sign, digits) that refuses values beyond the int range instead
// of leaving them undefined.
//
// A number ends at white space or at the end of the deck: whatever the
// conversion took, the character after it is looked at and put back, and
// any other character makes the item not a number.  Values, factors and the
// position must also be finite; the conversions would take nan, inf and
// infinity, and turn a number too large for its type into an infinity.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>

#include "stages.h"

namespace oxmere {

namespace {

// What a failed read means: the deck ended, the stream broke, or the text
// there is not what was asked for.
Status failure(std::FILE* deck, bool at_end) {
  if (std::ferror(deck)) return Status::read_error;
  return at_end ? Status::missing : Status::not_a_number;
}

// Skips through the next line end, at most 1023 characters.  A skip that
// finds nothing left is not itself an error: the item read after it then
// reports the deck as ended.
Status skip_line(std::FILE* deck) {
  char buffer[1024];
  if (std::fgets(buffer, sizeof buffer, deck) == nullptr && std::ferror(deck)) {
    return Status::read_error;
  }
  return Status::ok;
}

// The character after a number: white space or the end of the deck, put
// back for the next read.
Status number_end(std::FILE* deck) {
  const int ch = std::fgetc(deck);
  if (ch == EOF) return std::ferror(deck) ? Status::read_error : Status::ok;
  std::ungetc(ch, deck);
  return std::isspace(ch) ? Status::ok : Status::not_a_number;
}

void mark(std::FILE* deck, long* start) {
  if (start != nullptr) *start = std::ftell(deck);
}

Status read_int(std::FILE* deck, int* value) {
  int ch = std::fgetc(deck);
  while (ch != EOF && std::isspace(static_cast<unsigned char>(ch))) ch = std::fgetc(deck);
  if (ch == EOF) return failure(deck, true);
  bool negative = false;
  if (ch == '+' || ch == '-') {
    negative = ch == '-';
    ch = std::fgetc(deck);
    if (ch == EOF) return failure(deck, true);
  }
  if (!std::isdigit(static_cast<unsigned char>(ch))) {
    std::ungetc(ch, deck);
    return failure(deck, false);
  }
  // The magnitude is capped just past the largest one an int can hold, so
  // it never overflows however many digits follow.
  const long long cap = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  while (ch != EOF && std::isdigit(static_cast<unsigned char>(ch))) {
    if (magnitude <= cap) magnitude = magnitude * 10 + (ch - '0');
    ch = std::fgetc(deck);
  }
  if (ch != EOF) std::ungetc(ch, deck);
  if (std::ferror(deck)) return Status::read_error;
  if (ch != EOF && !std::isspace(ch)) return Status::not_a_number;
  if (magnitude > (negative ? cap : cap - 1)) return Status::out_of_range;
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return Status::ok;
}

Status read_float(std::FILE* deck, float* value) {
  float read = 0.0f;
  const int got = std::fscanf(deck, "%f", &read);
  if (got != 1) return failure(deck, got == EOF);
  const Status status = number_end(deck);
  if (status != Status::ok) return status;
  if (!std::isfinite(read)) return Status::not_finite;
  *value = read;
  return Status::ok;
}

// One word of any length, kept nowhere; with `trailing_space` also all the
// white space after it, line ends included.
Status skip_word(std::FILE* deck, bool trailing_space) {
  const int got = std::fscanf(deck, trailing_space ? "%*s " : "%*s");
  if (got == EOF) return failure(deck, true);
  return std::ferror(deck) ? Status::read_error : Status::ok;
}

}  // namespace

Status read_header_count(std::FILE* deck, int* count, long* start) {
  mark(deck, start);
  for (int line = 0; line < 3; ++line) {
    const Status status = skip_line(deck);
    if (status != Status::ok) return status;
  }
  mark(deck, start);
  return read_int(deck, count);
}

Status read_control_values(std::FILE* deck, CurvePoint* points, int count, int* values_read,
                           long* start) {
  *values_read = 0;
  // The theta step is 360 div the interval count; a single point has none.
  const int step = count > 1 ? 360 / (count - 1) : 0;
  for (int i = 0; i < count; ++i) {
    mark(deck, start);
    double value = 0.0;
    const int got = std::fscanf(deck, "%lf", &value);
    if (got != 1) return failure(deck, got == EOF);
    const Status status = number_end(deck);
    if (status != Status::ok) return status;
    if (!std::isfinite(value)) return Status::not_finite;
    // The white space after the value, line ends included.
    std::fscanf(deck, " ");
    if (std::ferror(deck)) return Status::read_error;
    points[i].value = value;
    points[i].theta = static_cast<double>(i * step);
    *values_read = i + 1;
  }
  return Status::ok;
}

Status read_line_count(std::FILE* deck, int* count, long* start) {
  mark(deck, start);
  const Status status = skip_line(deck);
  if (status != Status::ok) return status;
  mark(deck, start);
  return read_int(deck, count);
}

Status read_line_value(std::FILE* deck, float* value, long* start) {
  mark(deck, start);
  const Status status = skip_line(deck);
  if (status != Status::ok) return status;
  mark(deck, start);
  return read_float(deck, value);
}

Status read_label_line_value(std::FILE* deck, float* value, long* start) {
  mark(deck, start);
  Status status = skip_word(deck, true);
  if (status != Status::ok) return status;
  status = skip_line(deck);
  if (status != Status::ok) return status;
  mark(deck, start);
  return read_float(deck, value);
}

Status read_label_value(std::FILE* deck, float* value, long* start) {
  mark(deck, start);
  Status status = skip_word(deck, false);
  if (status != Status::ok) return status;
  status = skip_line(deck);
  if (status != Status::ok) return status;
  mark(deck, start);
  return read_float(deck, value);
}

}  // namespace oxmere
