// The output format tables looked up by role: the headers users' scripts
// match, written out here as this test's own literals, and the sections
// each program has or lacks.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/output_format.h"
#include "oxmere/format.h"
#include "tarnwick/format.h"

namespace {

using flow::Curve;
using flow::Role;

// The quirks a tidy-up would lose: trailing spaces, a space inside "A/ R",
// a leading space, tabs, and two spellings of the ratio curve.
TEST(OutputFormats, HeadersByRoleAreTheLiteralsScriptsMatch) {
  struct Case {
    const flow::OutputFormat* format;
    Role role;
    Curve curve;
    const char* header;
  } cases[] = {
      {&tarnwick::kFormat, Role::samples, Curve::area, ""},
      {&tarnwick::kFormat, Role::knot_second_derivatives, Curve::area, "\nd2x\n"},
      {&tarnwick::kFormat, Role::curvature, Curve::area, "\nCurvature By Analytical method:\n"},
      {&tarnwick::kFormat, Role::samples, Curve::ratio, "\n Data points of A_overR\n"},
      {&tarnwick::kFormat, Role::mean, Curve::ratio, "\nMean of A_overR:\n"},
      {&tarnwick::kFormat, Role::values_at_unusual_points, Curve::area, "\nUnusual Area\n"},
      {&tarnwick::kFormat, Role::values_at_unusual_points, Curve::ratio, "\nUnusual AoverR \n"},
      {&tarnwick::kFormat, Role::extra, Curve::ratio, "\nExtra AoverR \n"},
      {&tarnwick::kFormat, Role::unified_unique, Curve::area,
       "\nUnified Area After removing duplicates\n"},
      {&tarnwick::kFormat, Role::normalized_values, Curve::both,
       "C Normalized values\nTheta\t\tArea(Q1)\tArea/R(Q2)\n"},
      {&tarnwick::kFormat, Role::tt_section_values, Curve::both,
       "C absolute values at TT section\nC Theta\t\tArea(Q1)\tA/R(Q2)\n"},
      {&oxmere::kFormat, Role::control_points, Curve::area, "Control Points are:\nTheta\t\tA\n"},
      {&oxmere::kFormat, Role::samples, Curve::ratio, "Data Points of A/ R are:\nTheta\t\tA\n"},
      {&oxmere::kFormat, Role::second_derivatives, Curve::area, "\nd2x by Taylor's series\n"},
      {&oxmere::kFormat, Role::second_derivatives_at_control_points, Curve::ratio,
       "\n D2x at control pts\n"},
      {&oxmere::kFormat, Role::mean, Curve::ratio, "\nMean:\n"},
      {&oxmere::kFormat, Role::values_at_unusual_points, Curve::area,
       "\n Area at unusual points \n"},
      {&oxmere::kFormat, Role::values_at_unusual_points, Curve::ratio, "\nA/R at Unusual points\n"},
      {&oxmere::kFormat, Role::total, Curve::ratio,
       "\n Total AoverR at unusual points and control points\n"},
      {&oxmere::kFormat, Role::extra, Curve::ratio, "\nExtra A/R \n"},
      {&oxmere::kFormat, Role::normalized_values, Curve::both,
       "C Normalized values\nC Theta\t\tArea(Q1)\tA/R(Q2)\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(flow::find_section(*c.format, c.role, c.curve)), c.header)
        << c.format->name;

  // A constant lookup, as the writers make theirs.
  constexpr const char* ratio_total =
      flow::find_section(tarnwick::kFormat, Role::total, Curve::ratio);
  EXPECT_EQ(std::string(ratio_total), "\nTotal AoverR \n");
}

// What each program's report has, so a writer can test for a section
// instead of for a missing header.
TEST(OutputFormats, SectionsAProgramLacks) {
  struct Case {
    const flow::OutputFormat* format;
    Role role;
    Curve curve;
    bool present;
  } cases[] = {
      {&tarnwick::kFormat, Role::curvature, Curve::area, true},
      {&tarnwick::kFormat, Role::curvature, Curve::ratio, false},
      {&tarnwick::kFormat, Role::knot_second_derivatives, Curve::ratio, false},
      {&tarnwick::kFormat, Role::control_points, Curve::area, false},
      {&tarnwick::kFormat, Role::second_derivatives_at_control_points, Curve::area, false},
      {&oxmere::kFormat, Role::curvature, Curve::area, false},
      {&oxmere::kFormat, Role::knot_second_derivatives, Curve::area, false},
      {&oxmere::kFormat, Role::control_points, Curve::ratio, true},
      {&oxmere::kFormat, Role::mean, Curve::both, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flow::has_section(*c.format, c.role, c.curve), c.present)
        << c.format->name << " " << int(c.role);
    if (!c.present) {
      EXPECT_THROW(flow::find_section(*c.format, c.role, c.curve), std::logic_error);
    }
  }
}

}  // namespace
