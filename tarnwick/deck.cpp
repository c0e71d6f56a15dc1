// Readers of the input deck.  Every number read is checked; a label word is
// consumed whole, whatever its length, and the rest of its line is dropped.
// A number ends at white space or at the end of the deck, and must be finite.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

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

bool is_space(int ch) { return ch != EOF && std::isspace(static_cast<unsigned char>(ch)); }

// What the conversion took must be followed by white space or the end of the
// deck; the character looked at is left for the next read.
Status check_number_end(std::FILE* deck) {
  const int ch = std::fgetc(deck);
  if (ch == EOF) return std::ferror(deck) ? Status::read_error : Status::ok;
  std::ungetc(ch, deck);
  return is_space(ch) ? Status::ok : Status::not_a_number;
}

// Where the next item's read begins.
void mark_start(std::FILE* deck, long* start) {
  if (start) *start = std::ftell(deck);
}

// An integer as "%d" reads it (white space, an optional sign, digits), but
// a value beyond the int range is refused instead of wrapping around.
Status read_int(std::FILE* deck, int* value) {
  int ch = std::fgetc(deck);
  while (is_space(ch)) ch = std::fgetc(deck);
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
  if (ch != EOF && !is_space(ch)) return Status::not_a_number;  // "37.0", "3,5"
  if (overflow || (!negative && magnitude > 2147483647LL)) return Status::out_of_range;
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return Status::ok;
}

// A number as "%f" takes it (so "1e" still reads as 1), ending at white
// space or the end of the deck; nan, inf and a value beyond the float range
// are refused.
Status read_float(std::FILE* deck, float* value) {
  float read = 0.0f;
  const int got = std::fscanf(deck, "%f", &read);
  if (got == EOF) return end_status(deck);
  if (got != 1) return std::ferror(deck) ? Status::read_error : Status::not_a_number;
  if (Status st = check_number_end(deck); st != Status::ok) return st;
  if (!std::isfinite(read)) return Status::not_finite;
  *value = read;
  return Status::ok;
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

Status read_header_count(std::FILE* deck, int* count, int min_count, int max_count, long* start) {
  for (int line = 0; line < 3; ++line) skip_line(deck);
  mark_start(deck, start);
  return read_count(deck, count, min_count, max_count);
}

Status read_point_pairs(std::FILE* deck, float* thetas, float* values, int count,
                        int* failed_index, bool* failed_theta, long* failed_start) {
  for (int i = 0; i < count; ++i) {
    mark_start(deck, failed_start);
    Status status = read_float(deck, &thetas[i]);
    if (status == Status::ok) {
      mark_start(deck, failed_start);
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

Status read_label_count(std::FILE* deck, int* count, int min_count, int max_count, long* start) {
  skip_label_line(deck);
  mark_start(deck, start);
  return read_count(deck, count, min_count, max_count);
}

Status read_label_value(std::FILE* deck, float* value, long* start) {
  skip_label_line(deck);
  mark_start(deck, start);
  return read_float(deck, value);
}

std::string deck_place(std::string_view text, long start, DeckPlace kind) {
  const auto line_of = [&](std::size_t end) {
    long line = 1;
    for (std::size_t i = 0; i < end && i < text.size(); ++i) line += text[i] == '\n';
    return line;
  };
  if (kind == DeckPlace::deck_end) {
    return "(the deck ends at line " + std::to_string(line_of(text.size())) + ")";
  }
  std::size_t at = start < 0 ? 0 : static_cast<std::size_t>(start);
  while (at < text.size() && is_space(static_cast<unsigned char>(text[at]))) ++at;
  std::size_t end = at;
  while (end < text.size() && !is_space(static_cast<unsigned char>(text[end]))) ++end;
  std::string word(text.substr(at, std::min<std::size_t>(end - at, kPlaceWordLength)));
  for (char& ch : word) {
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7e) ch = '?';
  }
  const std::string line = "(line " + std::to_string(line_of(at));
  return kind == DeckPlace::line ? line + ")" : line + ": \"" + word + "\")";
}

}  // namespace tarnwick
