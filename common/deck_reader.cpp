// The shared deck reader (see deck_reader.h).
#include "deck_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

namespace flow {

namespace {

// EOF is no character and must not count as space. The cast keeps the argument within the range
// isspace is defined for.
bool is_space(int ch) { return ch != EOF && std::isspace(static_cast<unsigned char>(ch)); }

// What a failed read means: the deck ended, the stream broke, or the text
// there is not what was asked for.
ReadStatus failure(std::FILE* deck, bool at_end) {
  // The error flag is tested first because a broken stream also returns EOF and would otherwise
  // pass for the end of the deck.
  if (std::ferror(deck)) return ReadStatus::read_error;
  return at_end ? ReadStatus::missing : ReadStatus::not_a_number;
}

// The character after a number: white space or the end of the deck, put
// back for the next read.
ReadStatus number_end(std::FILE* deck) {
  const int ch = std::fgetc(deck);
  // A last number with no line end after it is complete.
  if (ch == EOF) return std::ferror(deck) ? ReadStatus::read_error : ReadStatus::ok;
  std::ungetc(ch, deck);
  return is_space(ch) ? ReadStatus::ok : ReadStatus::not_a_number;
}

// The longest number text the plain read takes; a longer one goes the
// general way.
constexpr int kPlainNumberLength = 64;

// A number of the plain decimal form, [sign] digits [. digits] [e [sign]
// digits] with a digit before the exponent, followed by white space or the
// deck's end, read and converted without the scanf machinery: for that form
// "%f" takes exactly those characters and converts them to the nearest
// value of the type, as from_chars does.  For any other text, a longer one,
// an overflow or an underflow it returns false with the stream put back to
// the end of the white space every read passes over, and the general read
// takes the number as before.
template <typename Real>
bool read_plain_number(std::FILE* deck, Real* value) {
  int ch = getc_unlocked(deck);
  while (is_space(ch)) ch = getc_unlocked(deck);
  char text[kPlainNumberLength];
  int length = 0;
  long taken = 0;  // characters read since the white space, `ch` not counted
  // Keeps a character of the number and reads the next.
  const auto keep = [&](char as) {
    if (length < kPlainNumberLength) text[length] = as;
    ++length;
    ++taken;
    return getc_unlocked(deck);
  };
  const auto keep_digits = [&] {
    int count = 0;
    while (ch >= '0' && ch <= '9') {
      ch = keep(char(ch));
      ++count;
    }
    return count;
  };
  if (ch == '+') {  // from_chars takes no plus sign
    ++taken;
    ch = getc_unlocked(deck);
  } else if (ch == '-') {
    ch = keep('-');
  }
  int digits = keep_digits();
  if (ch == '.') {
    ch = keep('.');
    digits += keep_digits();
  }
  bool plain = digits > 0;
  if (plain && (ch == 'e' || ch == 'E')) {
    ch = keep('e');
    if (ch == '+' || ch == '-') ch = keep(char(ch));
    plain = keep_digits() > 0;  // "1e" and "1e+" are the general read's
  }
  plain =
      plain && length <= kPlainNumberLength && (ch == EOF ? std::ferror(deck) == 0 : is_space(ch));
  if (plain) {
    Real read = 0;
    const auto [end, ec] = std::from_chars(text, text + length, read);
    if (ec == std::errc() && end == text + length && std::isfinite(read)) {
      if (ch != EOF) std::ungetc(ch, deck);
      *value = read;
      return true;
    }
  }
  if (ch != EOF) ++taken;
  std::fseek(deck, -taken, SEEK_CUR);
  return false;
}

template <typename Real>
ReadStatus read_real(std::FILE* deck, const char* format, Real* value) {
  if (read_plain_number(deck, value)) return ReadStatus::ok;
  Real read = 0;
  const int got = std::fscanf(deck, format, &read);
  if (got != 1) return failure(deck, got == EOF);
  if (const ReadStatus status = number_end(deck); status != ReadStatus::ok) return status;
  if (!std::isfinite(read)) return ReadStatus::not_finite;
  *value = read;
  return ReadStatus::ok;
}

}  // namespace

// A regular file's size is checked before any of it is read. The size is counted again while
// reading, since a pipe has no size to ask for and a file can grow meanwhile. When the text is too
// large, bytes comes back empty.
DeckText read_whole(std::FILE* file, std::uintmax_t max_bytes) {
  DeckText text;
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    if (std::uintmax_t(info.st_size) > max_bytes) {
      text.too_large = true;
      return text;
    }
    text.bytes.reserve(std::size_t(info.st_size));
  }
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (text.bytes.size() + got > max_bytes) {
      text.bytes.clear();
      text.bytes.shrink_to_fit();
      text.too_large = true;
      return text;
    }
    text.bytes.append(chunk, got);
  }
  // errno is saved before another call can change it, then cleared unless the read failed, because
  // a successful read may leave an old value there.
  text.error = errno;
  text.read_failed = std::ferror(file) != 0;
  if (!text.read_failed) text.error = 0;
  return text;
}

// The stream reads the text's own memory, not a copy, so the DeckText must outlive it unchanged.
// Mode "r" never writes there, which is what allows the const_cast. A failed open throws, so the
// destructor always has a stream to close.
DeckStream::DeckStream(const DeckText& text) {
  char* bytes = text.bytes.empty() ? &none_ : const_cast<char*>(text.bytes.data());
  file_ = fmemopen(bytes, text.bytes.size(), "r");
  if (file_ == nullptr) throw std::bad_alloc();
}

DeckStream::~DeckStream() { std::fclose(file_); }

// The end of the deck counts as ok here; the next read of a value reports it as missing. One call
// takes at most 1023 characters, and the rest of a longer line stays for the next read.
ReadStatus skip_line(std::FILE* deck) {
  char buffer[1024];
  if (std::fgets(buffer, sizeof buffer, deck) == nullptr && std::ferror(deck)) {
    return ReadStatus::read_error;
  }
  return ReadStatus::ok;
}

// The word is not stored, so fscanf returns 0 on success and only EOF tells a failure. The
// trailing space in the format also takes the line ends that follow; without it they stay for the
// next read.
ReadStatus skip_word(std::FILE* deck, bool trailing_space) {
  const int got = std::fscanf(deck, trailing_space ? "%*s " : "%*s");
  if (got == EOF) return failure(deck, true);
  return std::ferror(deck) ? ReadStatus::read_error : ReadStatus::ok;
}

ReadStatus skip_space(std::FILE* deck) {
  int ch = getc_unlocked(deck);
  while (is_space(ch)) ch = getc_unlocked(deck);
  if (ch != EOF) std::ungetc(ch, deck);
  return std::ferror(deck) ? ReadStatus::read_error : ReadStatus::ok;
}

// The digits are gathered by hand because "%d" has no defined result for a number too large for an
// int. A sign that ends the deck is reported as lone_sign asks.
ReadStatus read_int(std::FILE* deck, int* value, LoneSign lone_sign) {
  int ch = std::fgetc(deck);
  while (is_space(ch)) ch = std::fgetc(deck);
  if (ch == EOF) return failure(deck, true);
  bool negative = false;
  if (ch == '+' || ch == '-') {
    negative = ch == '-';
    ch = std::fgetc(deck);
    if (ch == EOF) return failure(deck, lone_sign == LoneSign::missing);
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
    // Digits past the cap are still read, so the stream ends up behind the whole number.
    // 99999999999 stops growing at 9999999999, already over the cap of 2147483648.
    if (magnitude <= cap) magnitude = magnitude * 10 + (ch - '0');
    ch = std::fgetc(deck);
  }
  if (ch != EOF) std::ungetc(ch, deck);
  if (std::ferror(deck)) return ReadStatus::read_error;
  if (ch != EOF && !is_space(ch)) return ReadStatus::not_a_number;  // "37.0", "3,5"
  // A negative number may reach the cap itself, so -2147483648 is accepted while 2147483648 is out
  // of range.
  if (magnitude > (negative ? cap : cap - 1)) return ReadStatus::out_of_range;
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return ReadStatus::ok;
}

ReadStatus read_float(std::FILE* deck, float* value) { return read_real(deck, "%f", value); }
ReadStatus read_double(std::FILE* deck, double* value) { return read_real(deck, "%lf", value); }

// ---------------------------------------------------------------------------
// Numbers as typed

namespace {

// The digits of `text` from `at` in `base`, and how many there were.
std::size_t digits_from(std::string_view text, std::size_t at, int base) {
  std::size_t end = at;
  const auto digit = [base](char ch) {
    return base == 16 ? std::isxdigit(static_cast<unsigned char>(ch)) != 0
                      : std::isdigit(static_cast<unsigned char>(ch)) != 0;
  };
  while (end < text.size() && digit(text[end])) ++end;
  return end - at;
}

// 10^e, from a table for the exponents decks use.
double power_of_ten(long e) {
  static const double table[] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
                                 1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,  1e1,
                                 1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8};
  if (e >= -16 && e <= 8) return table[e + 16];
  return std::pow(10.0, double(e));
}

}  // namespace

TypedNumber typed_number(const std::string& text, long start) {
  TypedNumber typed;
  std::size_t at = start < 0 ? 0 : std::min(static_cast<std::size_t>(start), text.size());
  while (at < text.size() && is_space(static_cast<unsigned char>(text[at]))) ++at;
  const char* begin = text.c_str() + at;
  char* parsed = nullptr;
  typed.value = std::strtold(begin, &parsed);
  const std::string_view number(begin, static_cast<std::size_t>(parsed - begin));
  std::size_t i = 0;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  const bool hex = number.size() >= i + 2 && number[i] == '0' && (number[i + 1] | 0x20) == 'x';
  if (hex) i += 2;
  const int base = hex ? 16 : 10;
  i += digits_from(number, i, base);
  std::size_t fraction = 0;  // digits after the point
  if (i < number.size() && number[i] == '.') {
    fraction = digits_from(number, i + 1, base);
    i += 1 + fraction;
  }
  long exponent = 0;  // what strtold took after the exponent's letter
  if (i + 1 < number.size() && (number[i] | 0x20) == (hex ? 'p' : 'e')) {
    exponent = std::strtol(begin + i + 1, nullptr, 10);
  }
  // Past these the unit is 0 or beyond any double either way.
  constexpr long kLimit = 100000;
  exponent = std::clamp(exponent, -kLimit, kLimit);
  const long digits = static_cast<long>(std::min<std::size_t>(fraction, kLimit));
  const double unit =
      hex ? std::ldexp(1.0, int(exponent - 4 * digits)) : power_of_ten(exponent - digits);
  // A unit beyond the doubles leaves the value unknown: the largest double
  // keeps the products of the bounds free of 0 x infinity.
  typed.resolution = std::isfinite(0.5 * unit) ? 0.5 * unit : DBL_MAX;
  return typed;
}

std::string deck_place(std::string_view text, long start, DeckPlace kind) {
  const auto line_of = [&](std::size_t end) {
    return 1 + long(std::count(text.begin(), text.begin() + std::min(end, text.size()), '\n'));
  };
  if (kind == DeckPlace::deck_end) {
    return "(the deck ends at line " + std::to_string(line_of(text.size())) + ")";
  }
  // A negative start, as ftell returns on failure, is taken as the beginning of the deck.
  std::size_t at = start < 0 ? 0 : std::min(static_cast<std::size_t>(start), text.size());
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

// start must be the position from before the failed read, since the stream has moved on by now. A
// missing item has no word to quote, so the deck's last line is named instead.
void print_deck_error(std::FILE* messages, const char* deck_name, std::string_view text,
                      ReadStatus status, long start, const DeckItem& item) {
  const char* const name = item.name;
  switch (status) {
    case ReadStatus::ok:
      break;
    case ReadStatus::missing:
      std::fprintf(messages, "\n Error:- main() - %s is missing in %s %s \n", name, deck_name,
                   deck_place(text, start, DeckPlace::deck_end).c_str());
      break;
    case ReadStatus::not_a_number:
      std::fprintf(messages, "\n Error:- main() - %s is not a number in %s %s \n", name, deck_name,
                   deck_place(text, start, DeckPlace::word).c_str());
      break;
    case ReadStatus::not_finite:
      std::fprintf(messages, "\n Error:- main() - %s is not a finite number in %s %s \n", name,
                   deck_name, deck_place(text, start, DeckPlace::word).c_str());
      break;
    case ReadStatus::out_of_range:
      std::fprintf(messages,
                   "\n Error:- main() - %s must be a whole number from %d to %d in %s %s \n", name,
                   item.min_count, item.max_count, deck_name,
                   deck_place(text, start, DeckPlace::word).c_str());
      break;
    case ReadStatus::read_error:
      std::fprintf(messages, "\n Error:- main() - %s could not be read from %s %s \n", name,
                   deck_name, deck_place(text, start, DeckPlace::line).c_str());
      break;
  }
}

}  // namespace flow
