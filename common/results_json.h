// The results file of a run and the rows of the study table, built as JSON
// documents (nlohmann::json) and written with every number in the shortest
// form that reads back to the value the program held: a float's shortest
// decimal for values held in single precision, a double's for the rest.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "exit_status.h"
#include "program.h"

namespace flow {

using Json = nlohmann::ordered_json;

// A value held as a float, as the double whose shortest form is the float's
// shortest form (that text reads back to the same float).  Non-finite
// values stay as they are and are written as null.
double single_value(float value);

// A value as held: single_value(float(value)) when `single`, else value.
inline double held_value(double value, bool single) {
  return single ? single_value(static_cast<float>(value)) : value;
}

// The shortest text that reads back to `value` (std::to_chars), "" for a
// value that is not finite.
std::string shortest_text(double value);

// The results of one run: the program, its status and message lines, the
// deck's title and the values used, Q1 and Q2, per curve its points,
// statistics, band, unusual samples with their classes and ranges, the
// unified rows, and with `every_sample` every sample.  The layout is
// docs/results.schema.json.  `status` is given under `convention`, which
// the document names beside it.
Json results_document(const ProgramInfo& program, const RunSummary& summary, int status,
                      std::string_view messages, bool every_sample,
                      StatusConvention convention = StatusConvention::program);

// How the run's control thetas were placed: "deck" (the deck gives them),
// "whole_degrees" (i x (360 div n)) or "exact" (i x 360 / n).
const char* theta_spacing(const ProgramInfo& program, const RunSummary& summary);

// The document as text: objects one member a line, arrays of numbers and
// strings on one line, numbers in their shortest form; ends with a line
// end.
std::string results_text(const Json& document);

// One line of the document (JSON Lines), without a line end.
std::string one_line(const Json& document);

}  // namespace flow
