// A read position in a whole file held as text, with the reads the decks and
// reports are written for.  Shared by the deck and report readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace flowplot {

class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  std::size_t position() const { return pos_; }
  std::string_view rest() const { return text_.substr(pos_); }
  // 1-based line number of a position (default: the current one).
  std::size_t line_at(std::size_t pos) const;
  std::size_t line() const { return line_at(pos_); }
  // The line of the last character before the position that is not white
  // space (1 when there is none).
  std::size_t last_text_line() const;

  // A line read into a 1024-byte buffer: through the next line end, or 1023
  // characters, whichever comes first.  False at the end of the text.
  bool skip_line();
  // Everything up to the next line end (not included) or the end.
  std::string_view take_line_text();
  void skip_space();  // blanks, tabs, line ends
  // A word: skips white space, then takes the characters up to the next.
  bool read_word();
  // A number as the formatted reads take it, after white space; false (and
  // the position unchanged) when there is none.
  bool read_long(long long& value);
  bool read_double(double& value);
  bool starts_with(std::string_view literal) const {
    return rest().substr(0, literal.size()) == literal;
  }
  void advance(std::size_t count) { pos_ += count; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  // The last line number worked out, so that walking forward through a
  // long report counts each line end once.
  mutable std::size_t counted_pos_ = 0, counted_line_ = 1;
};

// The numbers of one report row: blanks and tabs around and between them,
// nothing else.  False when the text holds another count or anything else.
bool parse_row(std::string_view row, std::size_t columns, double* values);

}  // namespace flowplot
