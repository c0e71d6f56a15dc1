// The output files of both programs as data: their names, how many samples
// each interval of a curve gets, and every section of the report and of the
// unified data file in the order the file holds them.  The programs take
// their header literals from here and flowplot reads the files by the same
// tables, so the writer and the reader cannot drift apart.
//
// A section is a header literal followed by rows of numbers; its rows end
// where the next section's header begins.  The literals are the bytes users'
// scripts match: tabs, spaces and misspellings are part of them and must
// never be "corrected".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "deck_reader.h"  // kDeckLineBytes

namespace flow {

// What a section holds.
enum class Role {
  control_points,                        // the deck's points (Oxmere)
  samples,                               // the sampled curve, end row included
  knot_second_derivatives,               // the spline's second derivative at each knot
  second_derivatives,                    // at each sample
  second_derivatives_at_control_points,  // every 11th sample's (Oxmere)
  curvature,                             // at each sample (Tarnwick's Area)
  mean,                                  // of the second derivatives
  standard_deviation,                    // of the second derivatives
  unusual_second_derivatives,            // theta and second derivative of each unusual sample
  values_at_unusual_points,              // theta and curve value there
  total,                                 // control and unusual points
  extra,                                 // thetas only the other curve has
  unified,                               // the total with the other curve's extras
  unified_unique,                        // the unified list after removing duplicates
  normalized_values,                     // unified data: theta, Area / Q1, A/R / Q2
  tt_section_values,                     // unified data: TT position, Q1, Q2
};

// Which curve a section belongs to; the unified data file's sections hold
// both.
enum class Curve { area, ratio, both };

struct Section {
  Role role;
  Curve curve;
  const char* header;  // the literal, line ends included ("" for none)
  const char* name;    // how a message names the section
  std::size_t columns;
  bool one_value;  // one number with no line end of its own
};

struct OutputFormat {
  const char* name;  // as messages and legends name the program
  const char* deck;
  const char* report;
  const char* unified;
  int samples_per_interval;
  std::span<const Section> report_sections;   // in file order
  std::span<const Section> unified_sections;  // in file order
  const char* results;                        // the results file (--json)
  // The longest deck the program reads at its own count limit, in bytes:
  // its largest deck with every line at a line read's longest (1023
  // characters and a line end).
  std::uintmax_t largest_deck;
};

// Tarnwick's report begins with the Area samples, which have no header.
inline constexpr Section kTarnwickReport[] = {
    {Role::samples, Curve::area, "", "Area data points", 2, false},
    {Role::knot_second_derivatives, Curve::area, "\nd2x\n", "d2x", 1, false},
    {Role::second_derivatives, Curve::area, "\nd2x By Analytical method:\n",
     "d2x By Analytical method:", 2, false},
    {Role::curvature, Curve::area, "\nCurvature By Analytical method:\n",
     "Curvature By Analytical method:", 2, false},
    {Role::mean, Curve::area, "\nMean:\n", "Mean:", 1, true},
    {Role::standard_deviation, Curve::area, "\nStandard Deviation:\n", "Standard Deviation:", 1,
     true},
    {Role::unusual_second_derivatives, Curve::area, "\nUnusual Derivative points\n",
     "Unusual Derivative points", 2, false},
    {Role::samples, Curve::ratio, "\n Data points of A_overR\n", " Data points of A_overR", 2,
     false},
    {Role::second_derivatives, Curve::ratio, "\nd2x By Analytical method for A_overR:\n",
     "d2x By Analytical method for A_overR:", 2, false},
    {Role::mean, Curve::ratio, "\nMean of A_overR:\n", "Mean of A_overR:", 1, true},
    {Role::standard_deviation, Curve::ratio, "\nStandard Deviation of A_overR:\n",
     "Standard Deviation of A_overR:", 1, true},
    {Role::unusual_second_derivatives, Curve::ratio, "\nUnusual Derivative points for A_overR\n",
     "Unusual Derivative points for A_overR", 2, false},
    {Role::values_at_unusual_points, Curve::area, "\nUnusual Area\n", "Unusual Area", 2, false},
    {Role::values_at_unusual_points, Curve::ratio, "\nUnusual AoverR \n", "Unusual AoverR ", 2,
     false},
    {Role::total, Curve::area, "\nTotal Area \n", "Total Area ", 2, false},
    {Role::total, Curve::ratio, "\nTotal AoverR \n", "Total AoverR ", 2, false},
    {Role::extra, Curve::area, "\nExtra Area \n", "Extra Area ", 2, false},
    {Role::extra, Curve::ratio, "\nExtra AoverR \n", "Extra AoverR ", 2, false},
    {Role::unified, Curve::area, "\nUnified Area \n", "Unified Area ", 2, false},
    {Role::unified, Curve::ratio, "\nUnified AoverR \n", "Unified AoverR ", 2, false},
    {Role::unified_unique, Curve::ratio, "\nUnified AoverR After removing duplicates\n",
     "Unified AoverR After removing duplicates", 2, false},
    {Role::unified_unique, Curve::area, "\nUnified Area After removing duplicates\n",
     "Unified Area After removing duplicates", 2, false},
};

inline constexpr Section kTarnwickUnified[] = {
    {Role::normalized_values, Curve::both, "C Normalized values\nTheta\t\tArea(Q1)\tArea/R(Q2)\n",
     "C Normalized values", 3, false},
    {Role::tt_section_values, Curve::both,
     "C absolute values at TT section\nC Theta\t\tArea(Q1)\tA/R(Q2)\n",
     "C absolute values at TT section", 3, false},
};

// Oxmere's report: each curve's part, then the lists of both.  Several
// headers occur once per curve; the names tell them apart in messages.
inline constexpr Section kOxmereReport[] = {
    {Role::control_points, Curve::area, "Control Points are:\nTheta\t\tA\n",
     "Control Points are:", 2, false},
    {Role::samples, Curve::area, "Data Points are:\nTheta\t\tA\n", "Data Points are:", 2, false},
    {Role::second_derivatives, Curve::area, "\nd2x by Taylor's series\n", "d2x by Taylor's series",
     2, false},
    {Role::second_derivatives_at_control_points, Curve::area, "\n D2x at control pts\n",
     " D2x at control pts (Area)", 1, false},
    {Role::mean, Curve::area, "\nMean:\n", "Mean: (Area)", 1, true},
    {Role::standard_deviation, Curve::area, "\nStandard Deviation:\n", "Standard Deviation: (Area)",
     1, true},
    {Role::unusual_second_derivatives, Curve::area, "\nUnusual Derivative points\n",
     "Unusual Derivative points (Area)", 2, false},
    {Role::values_at_unusual_points, Curve::area, "\n Area at unusual points \n",
     " Area at unusual points ", 2, false},
    {Role::total, Curve::area, "\n Total Area at unusual points and control points\n",
     " Total Area at unusual points and control points", 2, false},
    {Role::control_points, Curve::ratio, "Control Points of A/R are:\nTheta\t\tA\n",
     "Control Points of A/R are:", 2, false},
    {Role::samples, Curve::ratio, "Data Points of A/ R are:\nTheta\t\tA\n",
     "Data Points of A/ R are:", 2, false},
    {Role::second_derivatives, Curve::ratio, "\nd2x of A/R by Taylor's series\n",
     "d2x of A/R by Taylor's series", 2, false},
    {Role::second_derivatives_at_control_points, Curve::ratio, "\n D2x at control pts\n",
     " D2x at control pts (A/R)", 1, false},
    {Role::mean, Curve::ratio, "\nMean:\n", "Mean: (A/R)", 1, true},
    {Role::standard_deviation, Curve::ratio, "\nStandard Deviation:\n", "Standard Deviation: (A/R)",
     1, true},
    {Role::unusual_second_derivatives, Curve::ratio, "\nUnusual Derivative points\n",
     "Unusual Derivative points (A/R)", 2, false},
    {Role::values_at_unusual_points, Curve::ratio, "\nA/R at Unusual points\n",
     "A/R at Unusual points", 2, false},
    {Role::total, Curve::ratio, "\n Total AoverR at unusual points and control points\n",
     " Total AoverR at unusual points and control points", 2, false},
    {Role::extra, Curve::area, "\nExtra Area \n", "Extra Area ", 2, false},
    {Role::extra, Curve::ratio, "\nExtra A/R \n", "Extra A/R ", 2, false},
    {Role::unified, Curve::area, "\nUnified Area \n", "Unified Area ", 2, false},
    {Role::unified, Curve::ratio, "\nUnified AoverR \n", "Unified AoverR ", 2, false},
    {Role::unified_unique, Curve::ratio, "\nUnified AoverR After removing duplicates\n",
     "Unified AoverR After removing duplicates", 2, false},
    {Role::unified_unique, Curve::area, "\nUnified Area After removing duplicates\n",
     "Unified Area After removing duplicates", 2, false},
};

inline constexpr Section kOxmereUnified[] = {
    {Role::normalized_values, Curve::both, "C Normalized values\nC Theta\t\tArea(Q1)\tA/R(Q2)\n",
     "C Normalized values", 3, false},
    {Role::tt_section_values, Curve::both,
     "C absolute values at TT section\nC Theta\t\tArea(Q1)\tA/R(Q2)\n",
     "C absolute values at TT section", 3, false},
};

inline constexpr OutputFormat kTarnwickFormat = {
    "Tarnwick",
    "InputForTarnwickflow.dat",
    "Area_A_overR_Tarnwickflow.dat",
    "UnifiedData_Tarnwickflow.dat",
    11,
    kTarnwickReport,
    kTarnwickUnified,
    "Results_Tarnwickflow.json",
    kDeckLineBytes*(2 * 1000000ULL + 12),  // 2 lines a station at 1,000,000 stations a curve
};

inline constexpr OutputFormat kOxmereFormat = {
    "Oxmere",
    "InputForOxmereflow.dat",
    "Area_A_overR_Oxmereflow.dat",
    "UnifiedData_Oxmereflow.dat",
    11,
    kOxmereReport,
    kOxmereUnified,
    "Results_Oxmereflow.json",
    kDeckLineBytes*(2 * 360ULL + 14),  // 2 lines an interval at 360 intervals a curve
};

// Every program, in the order flowplot looks for their files.
inline constexpr const OutputFormat* kFormats[] = {&kTarnwickFormat, &kOxmereFormat};

namespace output_format_detail {

// Where a section stands: in which of the format's files and at which
// index.  The lookups compare indices, not addresses: some compilers cannot
// compare an address with null in a constant expression when the undefined
// behaviour sanitizer is on.
struct Place {
  bool found;
  bool unified;  // in the unified data file, else in the report
  std::size_t index;
};

constexpr Place place_of(const OutputFormat& format, Role role, Curve curve) {
  for (bool unified : {false, true}) {
    const std::span<const Section> file =
        unified ? format.unified_sections : format.report_sections;
    for (std::size_t k = 0; k < file.size(); ++k)
      if (file[k].role == role && file[k].curve == curve) return {true, unified, k};
  }
  return {false, false, 0};
}

constexpr const Section& at(const OutputFormat& format, Place place) {
  return (place.unified ? format.unified_sections : format.report_sections)[place.index];
}

// Each role is there at most once per curve, so the lookups are unambiguous.
constexpr bool roles_unique(const OutputFormat& format) {
  for (bool unified : {false, true}) {
    const std::span<const Section> file =
        unified ? format.unified_sections : format.report_sections;
    for (std::size_t k = 0; k < file.size(); ++k) {
      const Place place = place_of(format, file[k].role, file[k].curve);
      if (place.unified != unified || place.index != k) return false;
    }
  }
  return true;
}

}  // namespace output_format_detail

constexpr bool has_section(const OutputFormat& format, Role role, Curve curve) {
  return output_format_detail::place_of(format, role, curve).found;
}

// The section with this role for this curve, or null.  Report sections are
// looked up first, then the unified data file's.
constexpr const Section* section_of(const OutputFormat& format, Role role, Curve curve) {
  const output_format_detail::Place place = output_format_detail::place_of(format, role, curve);
  return place.found ? &output_format_detail::at(format, place) : nullptr;
}

// The header literal of a section the format has.  Asking for one it lacks
// is a mistake in the caller: it does not compile where the answer is a
// constant, and throws std::logic_error at run time.
constexpr const char* find_section(const OutputFormat& format, Role role, Curve curve) {
  const output_format_detail::Place place = output_format_detail::place_of(format, role, curve);
  if (!place.found) throw std::logic_error("find_section: the format has no such section");
  return output_format_detail::at(format, place).header;
}

static_assert(output_format_detail::roles_unique(kTarnwickFormat));
static_assert(output_format_detail::roles_unique(kOxmereFormat));

}  // namespace flow
