// Report text in printf's fixed notation, built in memory and written a
// section at a time (a long section in pieces of a chunk each).
//
// `append_fixed` gives the bytes of printf("%.*f", decimals, value) in the C
// locale (the programs never call setlocale): the same rounding (the exact
// decimal value, ties to even), "nan" and "-nan" by the sign bit, "inf" and
// "-inf", and the sign kept on zero and on values that round to zero
// ("-0.000000").  Every digit of a large value is printed, as printf does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace flow {

// Appends printf("%.*f", decimals, value).  A negative `decimals` means 6,
// as a negative precision argument does for printf.
void append_fixed(std::string& out, double value, int decimals);

// Whether two values are written alike by "%f": their texts read back as
// the same number ("-0.000000" reads as 0).  Each text lies within half a
// millionth of its value, so values further apart than 1e-5 are told apart
// without printing them.  A NaN is alike to nothing.
bool written_alike(double a, double b);

// The longest text the fast conversion writes: a sign, 20 integer digits,
// the point and 19 decimals.
inline constexpr std::size_t kShortFixedRoom = 48;

// Writes printf("%.*f", decimals, value) at `at` where the value's text is
// short (a finite value whose magnitude times 10^decimals is below 1e19, at
// most 19 decimals) and returns its end; returns nullptr, writing nothing,
// for every other value.  `at` must have kShortFixedRoom bytes of room.
char* put_short_fixed(char* at, double value, int decimals);

// The text of one report section.  Rows are appended as text and fixed
// values; flush_to writes the whole section at once and empties the buffer
// (its capacity is kept for the next section).  The bytes are held in a
// buffer of their own, written in place, so appending a value costs no
// string bookkeeping.
class SectionText {
 public:
  SectionText& text(std::string_view s) {
    char* at = room(s.size());
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    size_ += s.size();
    return *this;
  }
  SectionText& fixed(double value, int decimals = 6) {
    char* const at = room(kShortFixedRoom);
    if (char* const end = put_short_fixed(at, value, decimals); end != nullptr) {
      size_ = std::size_t(end - bytes_.data());
    } else {
      append_long_fixed(value, decimals);
    }
    return *this;
  }
  std::string_view str() const { return {bytes_.data(), size_}; }
  void clear() { size_ = 0; }
  // Room for `bytes` of text without a further allocation.
  void reserve(std::size_t bytes) {
    if (bytes > bytes_.size()) bytes_.resize(bytes);
  }
  std::size_t capacity() const { return bytes_.size(); }

  // Writes the section with one fwrite and empties the buffer.  Returns
  // false when the stream took fewer bytes.  Check it (or ferror): a section
  // larger than the stream's buffer is written past the buffer, so when that
  // write fails a later fclose has nothing left to flush and returns 0
  // although the bytes are lost.
  [[nodiscard]] bool flush_to(std::FILE* out);

 private:
  // Where `bytes` more can be written, the buffer grown to hold them.
  char* room(std::size_t bytes) {
    if (bytes_.size() - size_ < bytes) grow(bytes);
    return bytes_.data() + size_;
  }
  void grow(std::size_t bytes);
  void append_long_fixed(double value, int decimals);

  std::vector<char> bytes_;  // every byte is room; the text is the first size_
  std::size_t size_ = 0;
};

// The sections of one output file on their way into it: each section is
// formatted into one SectionText and written with one call when it ends.
// The buffer is reserved once (chunk plus the longest row), so no row
// allocates; a section longer than the chunk goes out in pieces of about a
// chunk each; sections shorter than the stream's buffer gather there.  The
// writer remembers a write that came short; the stream keeps its own error
// flag as well.
class SectionWriter {
 public:
  // A stream buffer's usual size, with room for the longest row.
  static constexpr std::size_t kDefaultChunk = 3072;
  // More than a header and the longest row: three values of up to 317
  // bytes each (sign, 309 integer digits, point, 6 decimals) and the text
  // between them.
  static constexpr std::size_t kRowRoom = 1024;
  // The chunk of a writer that puts out a whole output file: its buffer
  // with the row room is 64 KiB, so a small report leaves in one or two
  // writes, and the sections shorter than the stream's own buffer gather
  // there; a write to a file costs a system call however short it is.
  static constexpr std::size_t kFileChunk = (std::size_t{64} << 10) - kRowRoom;

  // Rows a block of a long section holds: one block is about a file chunk.
  static constexpr std::size_t kBlockRows = 2048;
  // The fewest rows that are formatted on several threads: below it the
  // threads would cost more than they save.
  static constexpr std::size_t kThreadedRows = 8 * kBlockRows;
  // The most threads a section is formatted on, the writing thread among
  // them: the writes, not the formatting, set the pace past these.
  static constexpr int kMostThreads = 4;

  // Reserves the buffer (may throw std::bad_alloc).  `threads` is how many
  // threads rows() may format a long section on.
  explicit SectionWriter(std::FILE* file, std::size_t chunk = kDefaultChunk, int threads = 1)
      : file_(file), chunk_(chunk), threads_(std::clamp(threads, 1, kMostThreads)) {
    text_.reserve(chunk + kRowRoom);
  }

  SectionText& text() { return text_; }
  // Appends text and fixed values to the section (chainable, as SectionText).
  SectionText& text(std::string_view s) { return text_.text(s); }
  SectionText& fixed(double value, int decimals = 6) { return text_.fixed(value, decimals); }
  // One row "%f<between>%f\n", then end_row().
  void row(double a, std::string_view between, double b) {
    text_.fixed(a).text(between).fixed(b).text("\n");
    end_row();
  }
  // Call after each row: writes the text out once it holds a chunk.
  void end_row() {
    if (text_.str().size() >= chunk_) write();
  }
  // Appends rows 0..count-1, format(text, i) appending row i to `text`, as
  // calls of the row and end_row() in turn would.  A long section is
  // formatted a wave of blocks at a time across the writer's threads, each
  // block into a text of its own, while the wave before goes out in order,
  // so the bytes are the same on any number of threads.
  template <typename Format>
  void rows(std::size_t count, const Format& format) {
    if (threads_ == 1 || count < kThreadedRows) {
      for (std::size_t i = 0; i < count; ++i) {
        format(text_, i);
        end_row();
      }
      return;
    }
    rows_in_blocks(count, [&](SectionText& block, std::size_t first, std::size_t end) {
      for (std::size_t i = first; i < end; ++i) format(block, i);
    });
  }
  // Writes what the section holds.
  void end_section() { write(); }
  // True once any write came short.
  bool failed() const { return failed_; }
  std::FILE* file() const { return file_; }

 private:
  void write() {
    if (!text_.flush_to(file_)) failed_ = true;
  }
  // Formats the rows from `first` to before `end` into a block's text.
  using BlockFormat = std::function<void(SectionText&, std::size_t first, std::size_t end)>;
  void rows_in_blocks(std::size_t count, const BlockFormat& format);

  std::FILE* file_;
  std::size_t chunk_;
  int threads_;
  SectionText text_;
  bool failed_ = false;
};

}  // namespace flow
