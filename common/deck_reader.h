// The deck reader both programs share: the deck read whole, a C stream over
// its text that the item readers read as they would read the file, the
// primitive reads, the place of an error and the error lines.
//
// Every primitive checks the read it makes and says what became of it.  A
// number ends at white space or at the end of the deck: whatever the
// conversion took, the character after it is looked at and put back, and
// any other character makes the item not a number.  Numbers must also be
// finite: the conversions take nan, inf and infinity, and turn a number too
// large for its type into an infinity.  Line skips read into a 1024-byte
// buffer, so one skip consumes at most 1023 characters and ends after a line
// end.  Label words are consumed whole, whatever their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace flow {

enum class ReadStatus {
  ok,
  missing,       // the deck ended before the item
  not_a_number,  // text where a number belongs, or a number run on into other text
  not_finite,    // nan, an infinity, or a value beyond the range of its type
  out_of_range,  // an integer beyond the int range, or a count outside its range
  read_error,    // the deck could not be read
};

// The deck's bytes, read whole before any item.  A read of the file that
// failed part-way leaves the text read so far.
struct DeckText {
  std::string bytes;
  bool read_failed = false;
  int error = 0;           // the read's errno, with read_failed
  bool too_large = false;  // longer than the bound: refused, nothing kept
};

// Each line a deck reader reads counts at most this many bytes: the 1023
// characters of one line read and its line end.  A program's deck bound is
// this times the most lines its largest deck needs, one item a line.
inline constexpr std::uintmax_t kDeckLineBytes = 1024;

// Reads the file whole, or refuses it (too_large) once it holds more than
// `max_bytes`: a regular file by its size before anything is read, any other
// file (a pipe, a device) as soon as the read passes the bound.
DeckText read_whole(std::FILE* file, std::uintmax_t max_bytes = UINTMAX_MAX);

// A stream over the deck's text, closed with it; std::bad_alloc when no
// stream can be had.  Reading it never sets its error flag: a failed read
// of the file shows as the end of the text (DeckText::read_failed).
class DeckStream {
 public:
  explicit DeckStream(const DeckText& text);
  ~DeckStream();
  DeckStream(const DeckStream&) = delete;
  DeckStream& operator=(const DeckStream&) = delete;

  std::FILE* file() const { return file_; }

 private:
  char none_ = '\0';  // a stream over an empty deck still needs a buffer
  std::FILE* file_ = nullptr;
};

// ---------------------------------------------------------------------------
// Primitive reads

// Where the next item's read begins (a position in the deck text).
inline void mark(std::FILE* deck, long* start) {
  if (start != nullptr) *start = std::ftell(deck);
}

// Skips through the next line end, at most 1023 characters.  A skip that
// finds nothing left is not itself an error: the item read after it then
// reports the deck as ended.
ReadStatus skip_line(std::FILE* deck);

// One word of any length, kept nowhere; with `trailing_space` also all the
// white space after it, line ends included.  `missing` at the deck's end.
ReadStatus skip_word(std::FILE* deck, bool trailing_space);

// The white space after an item, line ends included.
ReadStatus skip_space(std::FILE* deck);

// What a sign with nothing after it means where an integer belongs: the
// end of the deck (`missing`) or text that is not a number.
enum class LoneSign { missing, not_a_number };

// An integer as "%d" reads it (white space, an optional sign, digits), but
// a value beyond the int range is refused instead of wrapping around.
ReadStatus read_int(std::FILE* deck, int* value, LoneSign lone_sign);

// A number as "%f" (float) or "%lf" (double) takes it, so "1e" still reads
// as 1; nan, inf and a value beyond the type's range are refused.
ReadStatus read_float(std::FILE* deck, float* value);
ReadStatus read_double(std::FILE* deck, double* value);

// A number as the deck typed it: its value to the 64 bits of a long double
// (the exact arithmetic the finding classes are checked against starts
// from the typed digits, not from their float) and half a unit of its last
// typed digit, what the writer of `993.95` left open (0.005): the
// resolution both the finding classes and the suspect stations' floor take
// in.
struct TypedNumber {
  long double value = 0;
  double resolution = 0;
};

// The number whose read began at `start` in the deck's text (after any
// white space there), as typed: "993.95", "-1.5e3", "0x1.8p1".  The text is
// the one a DeckStream reads, so a number read from it ends at white space
// or at the end of the text.
TypedNumber typed_number(const std::string& text, long start);

// ---------------------------------------------------------------------------
// Where an error stands and its line

// Where a deck error stands, as its line ends it: "(line N: \"W\")" with the
// word found at or after `start` (cut at kPlaceWordLength bytes, each byte
// outside printable ASCII shown as '?'), "(line N)", or "(the deck ends at
// line N)".  Lines are counted by line ends from 1.
enum class DeckPlace { word, line, deck_end };
constexpr std::size_t kPlaceWordLength = 40;
std::string deck_place(std::string_view text, long start, DeckPlace kind);

// A deck item that could not be read: its name in the error line and the
// range a count must lie in.
struct DeckItem {
  const char* name;
  int min_count = 0;
  int max_count = 0;
};

// Prints the line for a deck item that could not be read, with where it
// stands: the word found where the item's read began (`start`).  Nothing
// for `ok`.
void print_deck_error(std::FILE* messages, const char* deck_name, std::string_view text,
                      ReadStatus status, long start, const DeckItem& item);

}  // namespace flow
