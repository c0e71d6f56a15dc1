// The output files of a program as data: their names, how many samples
// each interval of a curve gets, and every section of the report and of the
// unified data file in the order the file holds them.  Each program states
// its own format (tarnwick/format.h, oxmere/format.h) in these terms; the
// program takes its header literals from there and flowplot reads the files
// by the same tables, so the writer and the reader cannot drift apart.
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
  control_points,                        // the deck's points, where a report lists them
  samples,                               // the sampled curve, end row included
  knot_second_derivatives,               // the spline's second derivative at each knot
  second_derivatives,                    // at each sample
  second_derivatives_at_control_points,  // every 11th sample's
  curvature,                             // at each sample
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

// True when each role is there at most once per curve, so that the lookups
// are unambiguous: each program's format is checked against it.
constexpr bool roles_unique(const OutputFormat& format) {
  return output_format_detail::roles_unique(format);
}

}  // namespace flow
