// Report text in printf's fixed notation, built in memory and written with
// one fwrite per section.
//
// `append_fixed` gives the bytes of printf("%.*f", decimals, value) in the C
// locale (the programs never call setlocale): the same rounding (the exact
// decimal value, ties to even), "nan" and "-nan" by the sign bit, "inf" and
// "-inf", and the sign kept on zero and on values that round to zero
// ("-0.000000").  Every digit of a large value is printed, as printf does.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace oxmere {

// Appends printf("%.*f", decimals, value).  A negative `decimals` means 6,
// as a negative precision argument does for printf.
void append_fixed(std::string& out, double value, int decimals);

// The text of one report section.  Rows are appended as text and fixed
// values; flush_to writes the whole section at once and empties the buffer
// (its capacity is kept for the next section).
class SectionText {
 public:
  SectionText& text(std::string_view s) {
    buffer_.append(s);
    return *this;
  }
  SectionText& fixed(double value, int decimals = 6) {
    append_fixed(buffer_, value, decimals);
    return *this;
  }
  const std::string& str() const { return buffer_; }
  void clear() { buffer_.clear(); }
  // Room for `bytes` of text without a further allocation.
  void reserve(std::size_t bytes) { buffer_.reserve(bytes); }
  std::size_t capacity() const { return buffer_.capacity(); }

  // Writes the section with one fwrite and empties the buffer.  Returns
  // false when the stream took fewer bytes.  Check it (or ferror): a section
  // larger than the stream's buffer is written past the buffer, so when that
  // write fails a later fclose has nothing left to flush and returns 0
  // although the bytes are lost.  A small section that the stream buffers
  // fails, as before, in the stream's own fflush or fclose.
  [[nodiscard]] bool flush_to(std::FILE* out);

 private:
  std::string buffer_;
};

}  // namespace oxmere
