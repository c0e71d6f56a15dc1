// Every line a run of Tarnwick prints, but the deck's error lines
// (common/deck_reader.cpp, given the item names below) and the lines of the
// shared file handling (common/run_files.cpp).
//
// These bytes, misspellings included, are a contract that users' scripts
// match: change none of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "stages.h"

namespace tarnwick {

// The curve's name in messages and deck items: "Area", "A/R".
const char* curve_name(CurveId curve);

// A deck item's name as a deck error line shows it, formatted in place (a
// run that is out of memory can still name it).
struct ItemName {
  char text[96];
};
ItemName point_count_item(CurveId curve);
ItemName control_point_item(CurveId curve, bool theta, int index);  // index from 0
extern const char* const kAreaFactorItem;
extern const char* const kRatioFactorItem;
extern const char* const kPositionItem;

// Storage that has always announced its own failure ran out of memory.
void print_allocation_failure(std::FILE* messages);
// The run ran out of memory.
void print_out_of_memory(std::FILE* messages);

// What the spline says when it cannot be fitted or evaluated: the failing
// step's message, then that of the spline call (`knots`: the knot count,
// which one message names).  Prints nothing for other statuses.
void print_spline_failure(std::FILE* messages, Status status, int knots);
// The spline's line for a theta outside its knots, without the line ends
// around it: the one line a complete run can print, where a theta of one
// curve lies beyond the other curve's knots (its value is then 0).
extern const char* const kOutsideKnotsLine;

// The sampling pass failed (after the spline's own lines).
void print_sampling_failure(std::FILE* messages);
// A TT section position beyond 360 ends the run (the Area curve's check).
void print_position_beyond_range(std::FILE* messages);
// The curve could not be evaluated at the TT section position.
void print_position_failure(std::FILE* messages, CurveId curve);

// Finite deck values made a result of the curve infinite or not a number
// (`what` names the result).
void print_too_large_to_analyse(std::FILE* messages, CurveId curve, const char* what);
// The deck is longer than any deck the point limit allows.
void print_deck_too_large(std::FILE* messages, std::uintmax_t max_bytes);

// Hints after a failure that ends the run.
// Knot pair j, j + 1 does not increase (x_j, x_next: their thetas).
void print_increasing_hint(std::FILE* messages, CurveId curve, int j, float x_j, float x_next);
// The curve starts above the first sample, 0.
void print_first_sample_hint(std::FILE* messages, CurveId curve, double first, double last);
// The curve ends below the last sample evaluated, `sampled_to`.
void print_last_sample_hint(std::FILE* messages, CurveId curve, double first, double last,
                            double sampled_to);
// The TT section position lies outside the curve's thetas.
void print_position_hint(std::FILE* messages, CurveId curve, float tt_position, double first,
                         double last);

}  // namespace tarnwick
