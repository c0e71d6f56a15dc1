// The decks, read by each program's own reader: a deck the program reads is
// read alike, and one it refuses is refused with the program's own words.
#include <stdio.h>

#include <cstdlib>

#include "common/deck_reader.h"
#include "common/text.h"
#include "plot.h"

namespace flowplot {

namespace {

// Turns a deck's text into the points and factors to draw. parse_deck hands the text to the
// program's own reader, catches what the reader prints in a memory stream, and makes that the
// reason when the deck is refused. Only an accepted deck is copied into the caller's Deck, so a
// refusal leaves it as it was.
std::string title_of(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  return std::string(first);
}

// The count comes from thetas, so values must hold at least as many.
std::vector<Point> points_of(const std::vector<double>& thetas, const std::vector<double>& values) {
  std::vector<Point> points(thetas.size());
  for (std::size_t i = 0; i < thetas.size(); ++i) points[i] = {thetas[i], values[i]};
  return points;
}

}  // namespace

Status parse_deck(Program program, std::string_view text, const std::string& file, Deck& deck) {
  flow::DeckText deck_text;
  deck_text.bytes.assign(text);
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* messages = open_memstream(&buffer, &size);
  if (messages == nullptr) return {file + ": no memory to read it"};
  flow::DeckCurves curves;
  const bool read = program->read_deck(deck_text, messages, &curves);
  // Closing the stream settles buffer and size, so it comes before they are read; the buffer is
  // then the caller's to free.
  std::fclose(messages);
  const std::string said(buffer, size);
  std::free(buffer);
  if (!read) {
    const std::string why = flow::one_line_of(said, {"Error:- main() - ", "Error:- "});
    return {file + ": not a deck " + program->name +
            " reads: " + (why.empty() ? std::string("refused") : why)};
  }
  deck.title = title_of(text);
  deck.area_points = points_of(curves.area_theta, curves.area_value);
  deck.ratio_points = points_of(curves.ratio_theta, curves.ratio_value);
  deck.area_factor = curves.area_factor;
  deck.ratio_factor = curves.ratio_factor;
  deck.tt_position = curves.tt_position;
  return {};
}

}  // namespace flowplot
