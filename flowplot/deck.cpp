// The two deck formats, read the way the analysers read them: line reads of
// at most 1023 characters, and formatted reads that pass over white space.

#include <cmath>

#include "plot.h"
#include "text_cursor.h"

namespace flowplot {

namespace {

// More points than any report flowplot could hold in memory.
constexpr long long kMaxPoints = 50'000'000;

// Works on the text and not on a cursor, so the title line is still there for the parser to skip.
// A text without a line end is all title.
std::string title_of(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  return std::string(first);
}

// At the end of the deck the line named is its last one with text.
Status fail(const std::string& file, const TextCursor& deck, const std::string& what) {
  // The look ahead is made on a copy, so the caller's cursor stays where the read failed. The
  // message names the line of the next text, which may lie several blank lines further on.
  TextCursor ahead = deck;
  ahead.skip_space();
  if (!ahead.at_end())
    return {file + ": line " + std::to_string(ahead.line()) + ": expected " + what};
  return {file + ": line " + std::to_string(deck.last_text_line()) + ": expected " + what +
          " after it; the deck ends there"};
}

// least is 2 for a count of points and 1 for a count of intervals, so a curve that passes has at
// least one interval. read_values also relies on it, as it divides by the count.
Status read_count(TextCursor& deck, const std::string& file, const char* what, long long least,
                  long long& count) {
  if (!deck.read_long(count)) return fail(file, deck, what);
  // The number has been read by now, so the message names the cursor's own line and not that of
  // the text ahead, as fail would.
  if (count < least || count > kMaxPoints)
    return {file + ": line " + std::to_string(deck.line()) + ": " + what + " " +
            std::to_string(count) + " is out of range (" + std::to_string(least) + " to " +
            std::to_string(kMaxPoints) + ")"};
  return {};
}

Status read_number(TextCursor& deck, const std::string& file, const std::string& what,
                   double& value) {
  if (!deck.read_double(value)) return fail(file, deck, what);
  return {};
}

// Tarnwick's points: theta then value, count pairs.
Status read_pairs(TextCursor& deck, const std::string& file, const char* curve, long long count,
                  std::vector<Point>& points) {
  points.clear();  // grown as the points are read: a count alone claims no memory
  for (long long i = 0; i < count; ++i) {
    // Names the point from 1 for messages, as in "Area point 3 of 12 (theta)".
    const std::string what =
        std::string(curve) + " point " + std::to_string(i + 1) + " of " + std::to_string(count);
    double theta = 0, value = 0;
    if (Status s = read_number(deck, file, what + " (theta)", theta); !s) return s;
    if (Status s = read_number(deck, file, what + " (value)", value); !s) return s;
    points.push_back({double(float(theta)), double(float(value))});  // the analyser holds floats
  }
  return {};
}

// A label word, the rest of its line, then a number.
Status read_labelled(TextCursor& deck, const std::string& file, const char* what, double& value) {
  // Reading a word first passes over the line end left by the number before and any blank lines; a
  // plain skip_line would drop only the rest of that number's line.
  if (!deck.read_word()) return fail(file, deck, std::string("a label line before the ") + what);
  deck.skip_line();
  return read_number(deck, file, what, value);
}

// Oxmere's control values: thetas i x (360 div intervals).
Status read_values(TextCursor& deck, const std::string& file, const char* curve,
                   long long intervals, std::vector<Point>& points) {
  // Whole-number division: 36 intervals give steps of 10 and end at 360, but 16 give steps of 22
  // and end at 352.
  const long long step = 360 / intervals;
  points.clear();
  // Both ends are included, so n intervals have n + 1 values.
  for (long long i = 0; i <= intervals; ++i) {
    double value = 0;
    const std::string what = std::string(curve) + " control value " + std::to_string(i + 1) +
                             " of " + std::to_string(intervals + 1);
    if (Status s = read_number(deck, file, what, value); !s) return s;
    // Leaves the cursor on the next text after each value. After the last one that is the title
    // line that follows, which parse_oxmere_deck can then drop with a single skip_line.
    deck.skip_space();
    // The value stays a double here, unlike the points in read_pairs, which pass through float.
    points.push_back({double(i * step), value});
  }
  return {};
}

}  // namespace

// Reads strictly in the deck's order and stops at the first part that fails. The title and points
// go into deck as they are read, so after a failure deck may be partly filled and must not be
// used.
Status parse_tarnwick_deck(std::string_view text, const std::string& file, Deck& deck) {
  TextCursor in(text);
  deck.title = title_of(text);
  for (int i = 0; i < 3; ++i)
    if (!in.skip_line()) return fail(file, in, "three title lines");
  long long n = 0, m = 0;
  if (Status s = read_count(in, file, "the Area point count", 2, n); !s) return s;
  if (Status s = read_pairs(in, file, "Area", n, deck.area_points); !s) return s;
  // The last pair leaves the cursor just behind its number, so the label is reached by reading a
  // word, not by skipping a line.
  if (!in.read_word()) return fail(file, in, "the label line before the A/R point count");
  in.skip_line();
  if (Status s = read_count(in, file, "the A/R point count", 2, m); !s) return s;
  if (Status s = read_pairs(in, file, "A/R", m, deck.ratio_points); !s) return s;
  double area_factor = 0, ratio_factor = 0, tt = 0;
  if (Status s = read_labelled(in, file, "Area deviation factor", area_factor); !s) return s;
  if (Status s = read_labelled(in, file, "A/R deviation factor", ratio_factor); !s) return s;
  if (Status s = read_labelled(in, file, "TT section position", tt); !s) return s;
  // The factors and the position are stored only once all three have been read, rounded to float
  // first: 0.1 becomes about 0.1000000015.
  deck.area_factor = double(float(area_factor));
  deck.ratio_factor = double(float(ratio_factor));
  deck.tt_position = double(float(tt));
  return {};
}

Status parse_oxmere_deck(std::string_view text, const std::string& file, Deck& deck) {
  TextCursor in(text);
  deck.title = title_of(text);
  for (int i = 0; i < 3; ++i)
    if (!in.skip_line()) return fail(file, in, "three title lines");
  long long n = 0, m = 0;
  if (Status s = read_count(in, file, "the Area interval count", 1, n); !s) return s;
  if (Status s = read_values(in, file, "Area", n, deck.area_points); !s) return s;
  // read_values has already passed the white space before this title, so one skip_line drops
  // exactly the title.
  if (!in.skip_line()) return fail(file, in, "the title line before the A/R interval count");
  if (Status s = read_count(in, file, "the A/R interval count", 1, m); !s) return s;
  if (Status s = read_values(in, file, "A/R", m, deck.ratio_points); !s) return s;
  double area_factor = 0, ratio_factor = 0, tt = 0;
  if (!in.skip_line()) return fail(file, in, "the title line before the Area deviation factor");
  if (Status s = read_number(in, file, "the Area deviation factor", area_factor); !s) return s;
  if (!in.read_word()) return fail(file, in, "the title line before the A/R deviation factor");
  // Passing white space before dropping the line means this title needs at least two words. After
  // a single word skip_space would cross the line end, and skip_line would then drop the line
  // holding the factor.
  in.skip_space();
  in.skip_line();
  if (Status s = read_number(in, file, "the A/R deviation factor", ratio_factor); !s) return s;
  if (Status s = read_labelled(in, file, "TT section position", tt); !s) return s;
  deck.area_factor = double(float(area_factor));
  deck.ratio_factor = double(float(ratio_factor));
  deck.tt_position = double(float(tt));
  return {};
}

}  // namespace flowplot
