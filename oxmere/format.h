// Oxmere's output files as data (common/output_format.h): the names, the
// samples per interval and every section of the report and of the unified
// data file, in file order.  The literals are the bytes users' scripts
// match: tabs, spaces and misspellings are part of them and must never be
// "corrected".
#pragma once

#include "common/output_format.h"

namespace oxmere {

// Oxmere's report: each curve's part, then the lists of both.  Several
// headers occur once per curve; the names tell them apart in messages.
inline constexpr flow::Section kReportSections[] = {
    {flow::Role::control_points, flow::Curve::area, "Control Points are:\nTheta\t\tA\n",
     "Control Points are:", 2, false},
    {flow::Role::samples, flow::Curve::area, "Data Points are:\nTheta\t\tA\n",
     "Data Points are:", 2, false},
    {flow::Role::second_derivatives, flow::Curve::area, "\nd2x by Taylor's series\n",
     "d2x by Taylor's series", 2, false},
    {flow::Role::second_derivatives_at_control_points, flow::Curve::area, "\n D2x at control pts\n",
     " D2x at control pts (Area)", 1, false},
    {flow::Role::mean, flow::Curve::area, "\nMean:\n", "Mean: (Area)", 1, true},
    {flow::Role::standard_deviation, flow::Curve::area, "\nStandard Deviation:\n",
     "Standard Deviation: (Area)", 1, true},
    {flow::Role::unusual_second_derivatives, flow::Curve::area, "\nUnusual Derivative points\n",
     "Unusual Derivative points (Area)", 2, false},
    {flow::Role::values_at_unusual_points, flow::Curve::area, "\n Area at unusual points \n",
     " Area at unusual points ", 2, false},
    {flow::Role::total, flow::Curve::area, "\n Total Area at unusual points and control points\n",
     " Total Area at unusual points and control points", 2, false},
    {flow::Role::control_points, flow::Curve::ratio, "Control Points of A/R are:\nTheta\t\tA\n",
     "Control Points of A/R are:", 2, false},
    {flow::Role::samples, flow::Curve::ratio, "Data Points of A/ R are:\nTheta\t\tA\n",
     "Data Points of A/ R are:", 2, false},
    {flow::Role::second_derivatives, flow::Curve::ratio, "\nd2x of A/R by Taylor's series\n",
     "d2x of A/R by Taylor's series", 2, false},
    {flow::Role::second_derivatives_at_control_points, flow::Curve::ratio,
     "\n D2x at control pts\n", " D2x at control pts (A/R)", 1, false},
    {flow::Role::mean, flow::Curve::ratio, "\nMean:\n", "Mean: (A/R)", 1, true},
    {flow::Role::standard_deviation, flow::Curve::ratio, "\nStandard Deviation:\n",
     "Standard Deviation: (A/R)", 1, true},
    {flow::Role::unusual_second_derivatives, flow::Curve::ratio, "\nUnusual Derivative points\n",
     "Unusual Derivative points (A/R)", 2, false},
    {flow::Role::values_at_unusual_points, flow::Curve::ratio, "\nA/R at Unusual points\n",
     "A/R at Unusual points", 2, false},
    {flow::Role::total, flow::Curve::ratio,
     "\n Total AoverR at unusual points and control points\n",
     " Total AoverR at unusual points and control points", 2, false},
    {flow::Role::extra, flow::Curve::area, "\nExtra Area \n", "Extra Area ", 2, false},
    {flow::Role::extra, flow::Curve::ratio, "\nExtra A/R \n", "Extra A/R ", 2, false},
    {flow::Role::unified, flow::Curve::area, "\nUnified Area \n", "Unified Area ", 2, false},
    {flow::Role::unified, flow::Curve::ratio, "\nUnified AoverR \n", "Unified AoverR ", 2, false},
    {flow::Role::unified_unique, flow::Curve::ratio, "\nUnified AoverR After removing duplicates\n",
     "Unified AoverR After removing duplicates", 2, false},
    {flow::Role::unified_unique, flow::Curve::area, "\nUnified Area After removing duplicates\n",
     "Unified Area After removing duplicates", 2, false},
};

inline constexpr flow::Section kUnifiedSections[] = {
    {flow::Role::normalized_values, flow::Curve::both,
     "C Normalized values\nC Theta\t\tArea(Q1)\tA/R(Q2)\n", "C Normalized values", 3, false},
    {flow::Role::tt_section_values, flow::Curve::both,
     "C absolute values at TT section\nC Theta\t\tArea(Q1)\tA/R(Q2)\n",
     "C absolute values at TT section", 3, false},
};

inline constexpr flow::OutputFormat kFormat = {
    "Oxmere",
    "InputForOxmereflow.dat",
    "Area_A_overR_Oxmereflow.dat",
    "UnifiedData_Oxmereflow.dat",
    11,
    kReportSections,
    kUnifiedSections,
    "Results_Oxmereflow.json",
    flow::kDeckLineBytes*(2 * 360ULL + 14),  // 2 lines an interval at 360 intervals a curve
};

static_assert(flow::roles_unique(kFormat));

}  // namespace oxmere
