// The results file (see results_json.h).
#include "results_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "findings.h"
#include "summary.h"

namespace flow {

namespace {

// A value held in single (`single`) or double precision; null when it is
// not finite.
Json number(double value, bool single) {
  // JSON has no spelling for NaN or an infinity, so null stands in for them. The test comes first,
  // so held_value is only given finite values.
  if (!std::isfinite(value)) return nullptr;
  return held_value(value, single);
}

// Widening a float to double is exact, so nothing is lost before the value is marked as single
// precision.
Json single(float value) { return number(double(value), true); }

// Takes float or double elements. An element that is not finite becomes a null and is not dropped,
// so entry i of the list is still element i and lists written side by side stay aligned.
template <typename T>
Json numbers(const std::vector<T>& values, bool single_values) {
  Json list = Json::array();
  for (const T& value : values) list.push_back(number(double(value), single_values));
  return list;
}

// Splits text at its newlines and leaves out lines that are empty or hold only spaces. "a\n\n
// \nb" gives ["a", "b"]; a last line without a newline is kept, and empty text gives an empty
// array.
Json lines_of(std::string_view text) {
  Json lines = Json::array();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(' ') != std::string_view::npos) lines.push_back(std::string(line));
    // Needed before the next step: npos + 1 wraps to 0, so remove_prefix would take nothing away
    // and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Json ranges_json(const std::vector<ThetaRange>& ranges, bool single_values) {
  Json list = Json::array();
  for (const ThetaRange& range : ranges) {
    list.push_back(Json{{"first", number(range.first, single_values)},
                        {"last", number(range.last, single_values)},
                        {"samples", range.samples}});
  }
  return list;
}

// Builds the record of one curve. The lists with an entry per sample, "fair" and "samples", are
// present only with `every_sample`; the other keys are written either way. `single_values` tells
// the precision of the thetas and values, while factor, mean, std_dev and the d2 lists are written
// as single precision regardless.
Json curve_json(const CurveSummary& curve, bool single_values, bool every_sample) {
  Json out;
  out["control_points"] = curve.control_points;
  out["intervals"] = curve.intervals;
  out["sample_count"] = curve.sample_count;
  out["control"] = Json{{"theta", numbers(curve.control_thetas, single_values)},
                        {"value", numbers(curve.control_values, single_values)}};
  if (every_sample) out["fair"] = numbers(curve.fair_values, single_values);
  // A step of zero or less is written as null; a NaN fails the comparison and ends there too.
  out["control_theta_step"] = curve.control_step > 0 ? Json(curve.control_step) : Json(nullptr);
  out["last_control_theta"] = number(curve.last_control_theta, single_values);
  out["factor"] = single(curve.factor);
  out["mean"] = single(curve.mean);
  out["std_dev"] = single(curve.std_dev);
  // The band as the unusual-point test holds it: single precision.
  const double spread = double(curve.factor) * double(curve.std_dev);
  // The product of two floats is exact in a double, so the spread carries no rounding of its own,
  // and each limit is narrowed to float only at the end. With mean 1, factor 3 and std_dev 0.5 the
  // spread is 1.5 and the band runs from -0.5 to 2.5.
  out["band"] = Json{{"lower", single(static_cast<float>(double(curve.mean) - spread))},
                     {"upper", single(static_cast<float>(spread + double(curve.mean)))}};
  out["rounding_floor"] = number(curve.rounding_floor, false);
  out["end_zones"] = Json{{"low", number(curve.end_low, single_values)},
                          {"high", number(curve.end_high, single_values)}};
  Json classes = Json::array();
  // Goes by index so that entry i of "class" belongs to entry i of "sample".
  for (std::size_t i = 0; i < curve.unusual_samples.size(); ++i) {
    classes.push_back(class_name(class_of(curve, i)));
  }
  out["unusual"] = Json{{"sample", curve.unusual_samples},
                        {"theta", numbers(curve.unusual_thetas, single_values)},
                        {"d2", numbers(curve.unusual_d2, true)},
                        {"value", numbers(curve.unusual_values, single_values)},
                        {"class", classes}};
  out["suspects"] = Json{{"station", curve.suspect_stations},
                         {"theta", numbers(curve.suspect_thetas, single_values)},
                         {"value", numbers(curve.suspect_values, single_values)},
                         {"fair", numbers(curve.suspect_fairs, single_values)}};
  const ClassCounts counts = count_classes(curve);
  // Starts with the total, then adds one key for each entry of kFindingClasses, so a class added
  // to that table shows up here without a change. The count_key of each entry must differ from the
  // others and from "unusual", or one count would overwrite another.
  out["counts"] = Json{{"unusual", curve.unusual_samples.size()}};
  for (const FindingClassFacts& facts : kFindingClasses) {
    out["counts"][facts.count_key] = counts[facts.kind];
  }
  out["ranges"] = ranges_json(group_ranges(curve), single_values);
  out["finding_ranges"] = ranges_json(group_finding_ranges(curve), single_values);
  const double excess = largest_excess(curve);
  // A negative result, or a NaN, is written as null; zero is kept as a real value.
  out["largest_excess"] = excess >= 0 ? number(excess, false) : Json(nullptr);
  if (every_sample) {
    out["samples"] = Json{{"theta", numbers(curve.sample_thetas, single_values)},
                          {"value", numbers(curve.sample_values, single_values)},
                          {"d2", numbers(curve.sample_d2, true)}};
  }
  return out;
}

// Null when no deck was read. The factors and tt_position are written from the run's inputs; for
// each one that was overridden, its name goes into "from_command_line" and the deck's own value
// into "deck_values" under the same key. Without overrides those two are an empty array and an
// empty object.
Json inputs_json(const ProgramInfo& program, const RunInputs& inputs, bool single_values) {
  if (!inputs.deck_read) return nullptr;
  Json out;
  // The key depends on the program: a count_name of "n" would give "area_n" and "ratio_n".
  out[std::string("area_") + program.count_name] = inputs.area_count;
  out[std::string("ratio_") + program.count_name] = inputs.ratio_count;
  out["area_factor"] = single(inputs.area_factor);
  out["ratio_factor"] = single(inputs.ratio_factor);
  out["tt_position"] = number(inputs.tt_position, single_values);
  Json given = Json::array();
  Json deck = Json::object();
  if (inputs.overrides.area_factor) {
    given.push_back("area_factor");
    deck["area_factor"] = single(inputs.deck_area_factor);
  }
  if (inputs.overrides.ratio_factor) {
    given.push_back("ratio_factor");
    deck["ratio_factor"] = single(inputs.deck_ratio_factor);
  }
  if (inputs.overrides.tt_position) {
    given.push_back("tt_position");
    deck["tt_position"] = number(inputs.deck_tt_position, single_values);
  }
  out["from_command_line"] = given;
  out["deck_values"] = deck;
  return out;
}

// Turns the rows into columns. Each row adds one entry to every column, null where a value is not
// finite, so index i is the same row in all five. The two quotients are written as doubles
// whatever the precision of the other columns.
Json unified_json(const RunSummary& summary) {
  Json theta = Json::array(), area = Json::array(), ratio = Json::array();
  Json area_q1 = Json::array(), ratio_q2 = Json::array();
  const bool single_values = summary.values_single;
  for (const UnifiedRow& row : summary.unified_rows) {
    theta.push_back(number(row.theta, single_values));
    area.push_back(number(row.area, single_values));
    ratio.push_back(number(row.ratio, single_values));
    area_q1.push_back(number(row.area_over_q1, false));
    ratio_q2.push_back(number(row.ratio_over_q2, false));
  }
  return Json{{"theta", theta},
              {"area", area},
              {"ratio", ratio},
              {"area_over_q1", area_q1},
              {"ratio_over_q2", ratio_q2}};
}

void write_value(std::string& out, const Json& value, int depth);

void write_string(std::string& out, const Json& value) {
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_scalar(const Json& value) { return !value.is_object() && !value.is_array(); }

void new_line(std::string& out, int depth) {
  out += '\n';
  out.append(std::size_t(depth) * 2, ' ');
}

// Writes a value starting at the current position; `depth` is the level of the line it starts on.
// Members go one level deeper and the closing bracket returns to `depth`. {"a": [1, 2]} at depth 0
// becomes "{", then "a": [1, 2] indented by two spaces, then "}" on its own line.
void write_value(std::string& out, const Json& value, int depth) {
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        new_line(out, depth + 1);
        write_string(out, Json(key));
        out += ": ";
        write_value(out, member, depth + 1);
      }
      new_line(out, depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      // An array without objects or arrays in it stays on one line, which keeps long number lists
      // compact. all_of is true for an empty array, so that comes out as [].
      const bool inline_items = std::all_of(value.begin(), value.end(), is_scalar);
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += inline_items ? ", " : ",";
        first = false;
        if (!inline_items) new_line(out, depth + 1);
        write_value(out, item, depth + 1);
      }
      if (!inline_items && !value.empty()) new_line(out, depth);
      out += ']';
      return;
    }
    // Floats bypass dump to get the text of shortest_text, in which a whole value has no decimal
    // point: 3.0 is written as 3. An empty text means the value is not finite.
    case Json::value_t::number_float: {
      const std::string text = shortest_text(value.get<double>());
      out += text.empty() ? "null" : text;
      return;
    }
    case Json::value_t::string:
      write_string(out, value);
      return;
    default:  // null, booleans, integers
      out += value.dump();
      return;
  }
}

// The same values as write_value without line breaks or indentation. Newlines inside strings are
// escaped by dump, so the result really is a single line.
void write_line(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        write_string(out, Json(key));
        out += ": ";
        write_line(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ", ";
        first = false;
        write_line(out, item);
      }
      out += ']';
      return;
    }
    default:
      // Scalars are written the same way in both layouts; none of them uses the depth, so 0 will
      // do.
      write_value(out, value, 0);
      return;
  }
}

}  // namespace

// Gives the double that prints like the float. 0.1f widened directly would print as
// 0.10000000149011612; here its shortest text "0.1" is read back as the double 0.1, which still
// narrows to the same float and is returned.
double single_value(float value) {
  if (!std::isfinite(value)) return double(value);
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double read = 0;
  std::from_chars(text, end, read);
  // The shortest float text is the only one of its length near `read`, so
  // the double's own shortest text is the float's; should the double round
  // to another float, the float's exact value is kept instead.
  return static_cast<float>(read) == value ? read : double(value);
}

// The shortest text that reads back as the same double, independent of the locale. The longest
// takes 24 characters, so the buffer cannot run out; to_chars adds no terminating null, hence the
// string is built from the end pointer.
std::string shortest_text(double value) {
  if (!std::isfinite(value)) return "";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

Json results_document(const ProgramInfo& program, const RunSummary& summary, int status,
                      std::string_view messages, bool every_sample, StatusConvention convention) {
  // Both the exit status and the summary must say the run completed. Otherwise the results (q1,
  // q2, their thetas, curves, unified) are written as null, with their keys still present, while
  // messages, warnings and inputs are written in either case.
  const bool complete = status == program.complete_status && summary.complete;
  const bool single_values = summary.values_single;
  Json doc;
  doc["program"] = program.name;
  doc["version"] = PROJECT_VERSION;
  doc["status"] = complete ? "complete" : "error";
  doc["exit_status"] = status;
  doc["exit_statuses"] = convention_name(convention);
  doc["messages"] = lines_of(messages);
  doc["warnings"] = summary.warnings;  // the messages a complete run printed all the same
  doc["title"] = summary.inputs.title_read ? Json(summary.inputs.title) : Json(nullptr);
  doc["inputs"] = inputs_json(program, summary.inputs, single_values);
  doc["q1"] = complete ? number(summary.q1, single_values) : Json(nullptr);
  doc["q2"] = complete ? number(summary.q2, single_values) : Json(nullptr);
  // Where no theta of its own is set for q1, tt_position takes its place; q2 is treated likewise.
  doc["q1_theta"] =
      complete ? number(summary.q1_theta.value_or(summary.tt_position), single_values) : Json();
  doc["q2_theta"] =
      complete ? number(summary.q2_theta.value_or(summary.tt_position), single_values) : Json();
  doc["theta_spacing"] = theta_spacing(program, summary);
  if (complete) {
    doc["curves"] = Json{{"area", curve_json(summary.area, single_values, every_sample)},
                         {"ratio", curve_json(summary.ratio, single_values, every_sample)}};
    doc["unified"] = unified_json(summary);
  } else {
    doc["curves"] = nullptr;
    doc["unified"] = nullptr;
  }
  return doc;
}

// A program without the exact thetas option reports "deck" whatever summary.exact_thetas holds.
const char* theta_spacing(const ProgramInfo& program, const RunSummary& summary) {
  if (!program.exact_thetas_option) return "deck";
  return summary.exact_thetas ? "exact" : "whole_degrees";
}

std::string results_text(const Json& document) {
  std::string out;
  write_value(out, document, 0);
  return out + "\n";
}

// Unlike results_text, adds no newline at the end.
std::string one_line(const Json& document) {
  std::string out;
  write_line(out, document);
  return out;
}

}  // namespace flow
