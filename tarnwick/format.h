// Tarnwick's output files as data (common/output_format.h): the names, the
// samples per interval and every section of the report and of the unified
// data file, in file order.  The literals are the bytes users' scripts
// match: tabs, spaces and misspellings are part of them and must never be
// "corrected".
#pragma once

#include "common/output_format.h"

namespace tarnwick {

// Tarnwick's report begins with the Area samples, which have no header.
inline constexpr flow::Section kReportSections[] = {
    {flow::Role::samples, flow::Curve::area, "", "Area data points", 2, false},
    {flow::Role::knot_second_derivatives, flow::Curve::area, "\nd2x\n", "d2x", 1, false},
    {flow::Role::second_derivatives, flow::Curve::area, "\nd2x By Analytical method:\n",
     "d2x By Analytical method:", 2, false},
    {flow::Role::curvature, flow::Curve::area, "\nCurvature By Analytical method:\n",
     "Curvature By Analytical method:", 2, false},
    {flow::Role::mean, flow::Curve::area, "\nMean:\n", "Mean:", 1, true},
    {flow::Role::standard_deviation, flow::Curve::area, "\nStandard Deviation:\n",
     "Standard Deviation:", 1, true},
    {flow::Role::unusual_second_derivatives, flow::Curve::area, "\nUnusual Derivative points\n",
     "Unusual Derivative points", 2, false},
    {flow::Role::samples, flow::Curve::ratio, "\n Data points of A_overR\n",
     " Data points of A_overR", 2, false},
    {flow::Role::second_derivatives, flow::Curve::ratio,
     "\nd2x By Analytical method for A_overR:\n", "d2x By Analytical method for A_overR:", 2,
     false},
    {flow::Role::mean, flow::Curve::ratio, "\nMean of A_overR:\n", "Mean of A_overR:", 1, true},
    {flow::Role::standard_deviation, flow::Curve::ratio, "\nStandard Deviation of A_overR:\n",
     "Standard Deviation of A_overR:", 1, true},
    {flow::Role::unusual_second_derivatives, flow::Curve::ratio,
     "\nUnusual Derivative points for A_overR\n", "Unusual Derivative points for A_overR", 2,
     false},
    {flow::Role::values_at_unusual_points, flow::Curve::area, "\nUnusual Area\n", "Unusual Area", 2,
     false},
    {flow::Role::values_at_unusual_points, flow::Curve::ratio, "\nUnusual AoverR \n",
     "Unusual AoverR ", 2, false},
    {flow::Role::total, flow::Curve::area, "\nTotal Area \n", "Total Area ", 2, false},
    {flow::Role::total, flow::Curve::ratio, "\nTotal AoverR \n", "Total AoverR ", 2, false},
    {flow::Role::extra, flow::Curve::area, "\nExtra Area \n", "Extra Area ", 2, false},
    {flow::Role::extra, flow::Curve::ratio, "\nExtra AoverR \n", "Extra AoverR ", 2, false},
    {flow::Role::unified, flow::Curve::area, "\nUnified Area \n", "Unified Area ", 2, false},
    {flow::Role::unified, flow::Curve::ratio, "\nUnified AoverR \n", "Unified AoverR ", 2, false},
    {flow::Role::unified_unique, flow::Curve::ratio, "\nUnified AoverR After removing duplicates\n",
     "Unified AoverR After removing duplicates", 2, false},
    {flow::Role::unified_unique, flow::Curve::area, "\nUnified Area After removing duplicates\n",
     "Unified Area After removing duplicates", 2, false},
};

// Both sections carry Curve::both because each row holds a theta and a value of either curve,
// hence the 3 where the report's sections have 1 or 2. write_unified_data in report.cpp writes
// them in this order. Neither header opens with a line end, unlike the report's: the file starts
// with the first one, and the last row before the second ends its own line. The fourth field is
// only the header's first line, without the column titles.
inline constexpr flow::Section kUnifiedSections[] = {
    {flow::Role::normalized_values, flow::Curve::both,
     "C Normalized values\nTheta\t\tArea(Q1)\tArea/R(Q2)\n", "C Normalized values", 3, false},
    {flow::Role::tt_section_values, flow::Curve::both,
     "C absolute values at TT section\nC Theta\t\tArea(Q1)\tA/R(Q2)\n",
     "C absolute values at TT section", 3, false},
};

// The fields are filled by position, and the neighbouring file names are all plain strings, so two
// of them swapped would still compile and send output to the wrong file. The last field bounds the
// deck's size in bytes: 2 * 1,000,000 + 12 = 2,000,012 lines of flow::kDeckLineBytes each. If the
// point limit changes, this product has to change with it, or decks within the new limit are
// refused as too large.
inline constexpr flow::OutputFormat kFormat = {
    "Tarnwick",
    "InputForTarnwickflow.dat",
    "Area_A_overR_Tarnwickflow.dat",
    "UnifiedData_Tarnwickflow.dat",
    11,
    kReportSections,
    kUnifiedSections,
    "Results_Tarnwickflow.json",
    flow::kDeckLineBytes*(2 * 1000000ULL + 12),  // 2 lines a station at 1,000,000 stations a curve
};

// The headers are looked up by role and curve together, so two entries with the same pair would
// make a lookup ambiguous; this stops the build instead. A role may still appear once for each
// curve: Role::samples stands in kReportSections for both area and ratio and passes.
static_assert(flow::roles_unique(kFormat));

}  // namespace tarnwick
