// Every line a run of Tarnwick prints (see messages.h).
//
// These bytes, misspellings included, are a contract that users' scripts
// match: change none of them.
#include "messages.h"

#include <cstdio>
#include <string>

namespace tarnwick {

namespace {

// Text beyond 255 characters is cut, not overrun, since snprintf gets the buffer's size and ends
// it with a null. The values travel as C variadic arguments, so each must match its conversion in
// the format; the callers turn floats into double explicitly for %g.
std::string formatted(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The text is passed through %s and not as the format itself, so a percent sign in it prints as it
// stands.
void print_hint(std::FILE* messages, const std::string& text) {
  std::fprintf(messages, "\n Hint: %s \n", text.c_str());
}

}  // namespace

const char* curve_name(CurveId curve) { return curve == CurveId::area ? "Area" : "A/R"; }

ItemName point_count_item(CurveId curve) {
  ItemName item;
  std::snprintf(item.text, sizeof item.text, "the %s point count", curve_name(curve));
  return item;
}

// The index counts from 0 and the message from 1: for the A/R curve, theta true and index 0 the
// text is "the theta of A/R control point 1". Even with a ten-digit number it takes 42 characters,
// well inside the 96 of ItemName.
ItemName control_point_item(CurveId curve, bool theta, int index) {
  ItemName item;
  std::snprintf(item.text, sizeof item.text, "the %s of %s control point %d",
                theta ? "theta" : "value", curve_name(curve), index + 1);
  return item;
}

// These are visible to other files only because messages.h declares them extern first; a const at
// namespace scope is otherwise local to its file.
const char* const kAreaFactorItem = "the Area deviation factor";
const char* const kRatioFactorItem = "the A/R deviation factor";
const char* const kPositionItem = "the TT section position";

void print_allocation_failure(std::FILE* messages) {
  std::fprintf(messages, " \n allocation faliure in vector()\n ");
}

void print_out_of_memory(std::FILE* messages) {
  std::fprintf(messages, "\n Error:- main() - not enough memory for this deck \n");
}

const char* const kOutsideKnotsLine =
    " Error:- cubic_spline: x_value out of range returned by locate function ";

// Each case prints the whole chain of lines for one status, innermost step first; only
// too_few_knots uses the knot count.
void print_spline_failure(std::FILE* messages, Status status, int knots) {
  switch (status) {
    case Status::narrow_interval:
      // %12.6e reads a double, so TINY has to remain a floating-point constant.
      std::fprintf(messages, "\n Error: tria_diag_matrix: value get less then TINY=%12.6e", TINY);
      std::fprintf(messages, "\n Error: cubic spline");
      break;
    case Status::zero_first_pivot:
    case Status::small_pivot:
      // The two pivot failures differ in this first line only and share the one after it.
      std::fprintf(messages, status == Status::zero_first_pivot
                                 ? "\n error by tria_diag :- b[0] == 0 \n"
                                 : "\n error by tria_diag :- f[k] < TINY \n");
      std::fprintf(messages, "\n error:- cubic_spline: error by tria_diag fucntion \n");
      break;
    case Status::too_few_knots:
      std::fprintf(messages, "\n Error: locate : Improper value of n=%d\n", knots);
      std::fprintf(messages, "\n Error:- cubic_spline: error by locate \n");
      break;
    case Status::outside_knots:
      std::fprintf(messages, "\n%s\n", kOutsideKnotsLine);
      break;
    case Status::equal_knots:
      // This line opens without a line end, unlike the other cases, so it continues whatever line
      // the output stands on.
      std::fprintf(messages,
                   " Error: cubic_spline: Bad input of x values, they should be distinct \n");
      break;
    // A status added later falls through to here and prints nothing until it gets its own case,
    // and the default keeps compilers from warning about it.
    default:
      break;
  }
}

void print_sampling_failure(std::FILE* messages) {
  std::fprintf(messages, "\n Error:- main() - returned by cubic spline \n");
}

void print_position_beyond_range(std::FILE* messages) {
  std::fprintf(messages, "\n Error:- main() - Area(Q1) - Q1 position is exceeding the range \n");
}

// The lines are spelled out for each curve because they say "Area/R(Q2)", which curve_name, with
// its "A/R", would not produce.
void print_position_failure(std::FILE* messages, CurveId curve) {
  std::fprintf(
      messages,
      curve == CurveId::area
          ? "\n Error:- main() - Area(Q1) - cubic_spline() - returned by cubic spline \n"
          : "\n Error:- main() - Area/R(Q2) - cubic_spline() - returned by cubic spline \n");
}

// The later point is named first, both counted from 1: j = 0 with thetas 30 and 20 gives "point 2
// (20) does not lie above point 1 (30)". %g keeps six significant digits, so thetas closer than
// that look equal.
void print_increasing_hint(std::FILE* messages, CurveId curve, int j, float x_j, float x_next) {
  print_hint(messages, formatted("the %s thetas must increase strictly: point %d (%g) does not lie "
                                 "above point %d (%g)",
                                 curve_name(curve), j + 2, double(x_next), j + 1, double(x_j)));
}

void print_first_sample_hint(std::FILE* messages, CurveId curve, double first, double last) {
  print_hint(messages, formatted("the %s curve runs from %g to %g but its first sample is at 0: "
                                 "start it at 0 or below",
                                 curve_name(curve), first, last));
}

// The advice names 360 whatever `sampled_to` is; that value only tells how far the samples
// reached.
void print_last_sample_hint(std::FILE* messages, CurveId curve, double first, double last,
                            double sampled_to) {
  print_hint(messages, formatted("the %s curve runs from %g to %g but it is sampled up to %g: "
                                 "end it at 360 or beyond",
                                 curve_name(curve), first, last, sampled_to));
}

void print_position_hint(std::FILE* messages, CurveId curve, float tt_position, double first,
                         double last) {
  // `first` and `last` are passed twice because the text uses each twice. The range offered is
  // half open: for a curve from 0 to 350 it reads "at least 0 and below 350, or to 360".
  print_hint(messages, formatted("the TT section position %g lies outside the %s curve, which runs "
                                 "from %g to %g: move it to at least %g and below %g, or to 360",
                                 double(tt_position), curve_name(curve), first, last, first, last));
}

void print_too_large_to_analyse(std::FILE* messages, CurveId curve, const char* what) {
  std::fprintf(messages,
               "\n Error:- main() - the %s values are too large to analyse: %s is not finite \n",
               curve_name(curve), what);
}

// The number printed is the limit, not the size of the deck at hand; %ju is the conversion for
// uintmax_t.
void print_deck_too_large(std::FILE* messages, std::uintmax_t max_bytes) {
  std::fprintf(messages,
               "\n Error:- main() - %s is larger than any deck Tarnwick reads (%ju bytes) \n",
               kFiles.deck, max_bytes);
}

}  // namespace tarnwick
