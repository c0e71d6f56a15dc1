// Every line a run of Oxmere prints, but the deck's error lines
// (common/deck_reader.cpp, given the item names below) and the lines of the
// shared file handling (common/run_files.cpp).
//
// These bytes, misspellings included, are a contract that users' scripts
// match: change none of them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "stages.h"

namespace oxmere {

// The curve's name in deck items: "Area", "A/R".
const char* curve_name(CurveId curve);

// A deck item's name as a deck error line shows it, formatted in place (a
// run that is out of memory can still name it).
struct ItemName {
  char text[96];
};
ItemName interval_count_item(CurveId curve);
ItemName control_value_item(CurveId curve, int number, int count);  // number from 1
extern const char* const kAreaFactorItem;
extern const char* const kRatioFactorItem;
extern const char* const kPositionItem;

// The TT section position lies outside 0 to 360.
void print_position_beyond_range(std::FILE* messages);
// Duplicates removal could not have its working copy.
void print_scratch_failure(std::FILE* messages);
// Finite deck values made a result of the curve infinite or not a number
// (`what` names the result).
void print_too_large_to_analyse(std::FILE* messages, CurveId curve, const char* what);
// The deck is longer than any deck the interval limit allows.
void print_deck_too_large(std::FILE* messages, std::uintmax_t max_bytes);
// The run ran out of memory.
void print_out_of_memory(std::FILE* messages);

}  // namespace oxmere
