/*
 * Reads words, numbers and lines from text held in memory, moving one shared position forward as
 * it goes. The number readers skip white space, copy the next token into a terminated string and
 * advance by what the C library accepted, going back to where they began on failure. Line numbers
 * are counted on demand from a remembered point. Rows of numbers are parsed apart from the cursor,
 * with a fast path and a strtod fallback.
 */
#include "text_cursor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace flowplot {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// strtod and strtoll need a terminated string: numbers are short, so the
// candidate characters are copied out first.
std::string number_text(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && end < 400 && !is_space(text[end])) ++end;
  return std::string(text.substr(0, end));
}

}  // namespace

std::size_t TextCursor::line_at(std::size_t pos) const {
  pos = std::min(pos, text_.size());
  if (pos < counted_pos_) counted_pos_ = 0, counted_line_ = 1;
  counted_line_ += std::size_t(std::count(text_.begin() + std::ptrdiff_t(counted_pos_),
                                          text_.begin() + std::ptrdiff_t(pos), '\n'));
  counted_pos_ = pos;
  return counted_line_;
}

std::size_t TextCursor::last_text_line() const {
  std::size_t end = std::min(pos_, text_.size());
  while (end > 0 && is_space(text_[end - 1])) --end;
  return end == 0 ? 1 : line_at(end - 1);
}

// Takes at most 1023 characters, so a longer line needs several calls: 1500 characters go as 1023,
// then the remaining 477.
bool TextCursor::skip_line() {
  if (at_end()) return false;
  std::size_t taken = 0;
  while (pos_ < text_.size() && taken < 1023) {
    ++taken;
    if (text_[pos_++] == '\n') break;
  }
  return true;
}

// Leaves the cursor on the newline, not past it; a second call at once returns an empty line.
std::string_view TextCursor::take_line_text() {
  const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
  std::string_view line = text_.substr(pos_, end - pos_);
  pos_ = end;
  return line;
}

void TextCursor::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
}

bool TextCursor::read_word() {
  skip_space();
  if (at_end()) return false;
  while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
  return true;
}

bool TextCursor::read_long(long long& value) {
  const std::size_t start = pos_;
  skip_space();
  const std::string candidate = number_text(rest());
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(candidate.c_str(), &end, 10);
  // Unlike read_double, which keeps strtod's result on overflow, this refuses an out-of-range
  // value.
  if (end == candidate.c_str() || errno == ERANGE) {
    pos_ = start;
    return false;
  }
  value = parsed;
  // Only the parsed part is consumed: "12ab" gives 12 and leaves "ab" unread.
  pos_ += std::size_t(end - candidate.c_str());
  return true;
}

bool TextCursor::read_double(double& value) {
  const std::size_t start = pos_;
  skip_space();
  const std::string candidate = number_text(rest());
  char* end = nullptr;
  const double parsed = std::strtod(candidate.c_str(), &end);
  if (end == candidate.c_str()) {
    pos_ = start;
    return false;
  }
  value = parsed;
  pos_ += std::size_t(end - candidate.c_str());
  return true;
}

namespace {

// One number of a row at text[at]: std::from_chars, as fast as reading gets,
// for the plain decimals the programs write; anything else it stops at (a
// sign '+', hexadecimal, a value out of range) is read by strtod, so each
// row reads as it always has.
bool row_number(std::string_view text, std::size_t& at, double& value) {
  const char* begin = text.data() + at;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(begin, end, value);
  if (error == std::errc() && (ptr == end || *ptr == ' ' || *ptr == '\t')) {
    at = std::size_t(ptr - text.data());
    return true;
  }
  const std::string candidate = number_text(text.substr(at));
  char* stop = nullptr;
  value = std::strtod(candidate.c_str(), &stop);
  // The whole token must be a number, so "0x10" passes as 16 but "1,2" fails.
  if (stop == candidate.c_str() || *stop != '\0') return false;
  at += candidate.size();
  return true;
}

}  // namespace

// Succeeds only with exactly the given number of columns; on failure, earlier entries of values
// may already be overwritten.
bool parse_row(std::string_view row, std::size_t columns, double* values) {
  // A NUL would end the strtod copy early and pass for the token's end.
  if (row.find('\0') != std::string_view::npos) return false;  // no embedded NUL
  std::size_t at = 0;
  const auto skip_blanks = [&] {
    while (at < row.size() && (row[at] == ' ' || row[at] == '\t')) ++at;
  };
  for (std::size_t k = 0; k < columns; ++k) {
    skip_blanks();
    if (at == row.size() || !row_number(row, at, values[k])) return false;
  }
  skip_blanks();
  return at == row.size();
}

}  // namespace flowplot
