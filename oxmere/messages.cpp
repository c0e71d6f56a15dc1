// Every line a run of Oxmere prints (see messages.h).
//
// These bytes, misspellings included, are a contract that users' scripts
// match: change none of them.
#include "messages.h"

#include <cstdio>

namespace oxmere {

const char* curve_name(CurveId curve) { return curve == CurveId::area ? "Area" : "A/R"; }

// The text lives inside the returned struct, so a pointer to it taken from a temporary lasts only
// to the end of the calling expression.
ItemName interval_count_item(CurveId curve) {
  ItemName item;
  std::snprintf(item.text, sizeof item.text, "the %s interval count", curve_name(curve));
  return item;
}

// `number` counts from 1: the deck reader passes the values already read plus one, so a failure
// after 3 of 18 values names "control value 4 of 18".
ItemName control_value_item(CurveId curve, int number, int count) {
  ItemName item;
  std::snprintf(item.text, sizeof item.text, "%s control value %d of %d", curve_name(curve), number,
                count);
  return item;
}

const char* const kAreaFactorItem = "the Area deviation factor";
const char* const kRatioFactorItem = "the A/R deviation factor";
const char* const kPositionItem = "the TT section position";

// Printed for either curve's sake: the position is tested once, after the Area curve is sampled,
// and Q2 has no message of its own.
void print_position_beyond_range(std::FILE* messages) {
  std::fprintf(messages, "\n Error:- main() - Area(Q1) - Q1 position is exceeding the range \n");
}

// Follows a failed duplicates removal, reported by status; print_out_of_memory serves a caught
// std::bad_alloc instead.
void print_scratch_failure(std::FILE* messages) {
  std::fprintf(messages, "Memory Could not be allocted:\n");
}

void print_out_of_memory(std::FILE* messages) {
  std::fprintf(messages,
               "\n Error:- main() - Memory could not be allocated for the curves of %s \n",
               kFiles.deck);
}

// `what` lands in mid-sentence before "is not finite", so it must be a singular noun phrase such
// as "a sample" or "Q1".
void print_too_large_to_analyse(std::FILE* messages, CurveId curve, const char* what) {
  std::fprintf(messages,
               "\n Error:- main() - the %s values are too large to analyse: %s is not finite \n",
               curve_name(curve), what);
}

// The number shown is the limit, not the deck's own size. %ju needs exactly std::uintmax_t, which
// the parameter type ensures.
void print_deck_too_large(std::FILE* messages, std::uintmax_t max_bytes) {
  std::fprintf(messages,
               "\n Error:- main() - %s is larger than any deck Oxmere reads (%ju bytes) \n",
               kFiles.deck, max_bytes);
}

}  // namespace oxmere
