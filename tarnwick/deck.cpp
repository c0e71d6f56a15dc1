// Readers of the input deck.  Every number read is checked; a label word is
// consumed whole, whatever its length, and the rest of its line is dropped.
#include <cctype>
#include <cstdio>

#include "stages.h"

namespace tarnwick {

namespace {

// One line read into a 1024-byte buffer: consumes at most 1023 characters,
// ending after a line end.  A longer line takes more than one read.
void skip_line(std::FILE* deck) {
  char buffer[1024];
  if (std::fgets(buffer, sizeof buffer, deck) == nullptr) {
    // End of file or a read error: the next number read reports it.
  }
}

Status end_status(std::FILE* deck) {
  return std::ferror(deck) ? Status::read_error : Status::missing;
}

// An integer as "%d" reads it (white space, an optional sign, digits), but
// a value beyond the int range is refused instead of wrapping around.
Status read_int(std::FILE* deck, int* value) {
  int ch = std::fgetc(deck);
  while (ch != EOF && std::isspace(static_cast<unsigned char>(ch))) ch = std::fgetc(deck);
  if (ch == EOF) return end_status(deck);
  bool negative = false;
  if (ch == '+' || ch == '-') {
    negative = ch == '-';
    ch = std::fgetc(deck);
  }
  if (ch == EOF || !std::isdigit(static_cast<unsigned char>(ch))) {
    if (ch != EOF) std::ungetc(ch, deck);
    return std::ferror(deck) ? Status::read_error : Status::not_a_number;
  }
  long long magnitude = 0;
  bool overflow = false;
  while (ch != EOF && std::isdigit(static_cast<unsigned char>(ch))) {
    if (!overflow) {
      magnitude = magnitude * 10 + (ch - '0');
      if (magnitude > 2147483648LL) overflow = true;
    }
    ch = std::fgetc(deck);
  }
  if (ch != EOF) std::ungetc(ch, deck);
  if (std::ferror(deck)) return Status::read_error;
  if (overflow || (!negative && magnitude > 2147483647LL)) return Status::out_of_range;
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return Status::ok;
}

Status read_float(std::FILE* deck, float* value) {
  const int got = std::fscanf(deck, "%f", value);
  if (got == 1) return Status::ok;
  if (got == EOF) return end_status(deck);
  return std::ferror(deck) ? Status::read_error : Status::not_a_number;
}

Status read_count(std::FILE* deck, int* count, int min_count, int max_count) {
  int value = 0;
  const Status status = read_int(deck, &value);
  if (status != Status::ok) return status;
  if (value < min_count || value > max_count) return Status::out_of_range;
  *count = value;
  return Status::ok;
}

// A label word of any length, then the rest of its line.
void skip_label_line(std::FILE* deck) {
  if (std::fscanf(deck, "%*s") == EOF) return;
  skip_line(deck);
}

}  // namespace

Status read_header_count(std::FILE* deck, int* count, int min_count, int max_count) {
  for (int line = 0; line < 3; ++line) skip_line(deck);
  return read_count(deck, count, min_count, max_count);
}

Status read_point_pairs(std::FILE* deck, float* thetas, float* values, int count,
                            int* failed_index, bool* failed_theta) {
  for (int i = 0; i < count; ++i) {
    Status status = read_float(deck, &thetas[i]);
    if (status == Status::ok) {
      status = read_float(deck, &values[i]);
      *failed_theta = false;
    } else {
      *failed_theta = true;
    }
    if (status != Status::ok) {
      *failed_index = i;
      return status;
    }
  }
  return Status::ok;
}

Status read_label_count(std::FILE* deck, int* count, int min_count, int max_count) {
  skip_label_line(deck);
  return read_count(deck, count, min_count, max_count);
}

Status read_label_value(std::FILE* deck, float* value) {
  skip_label_line(deck);
  return read_float(deck, value);
}

}  // namespace tarnwick
