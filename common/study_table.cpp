// The study table (see study_table.h).
#include "study_table.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "findings.h"
#include "results_json.h"
#include "station_fairing.h"
#include "summary.h"
#include "text.h"

namespace flow {

namespace {

// A number as held, null when it is not finite or absent.
Json held(double value, bool single) {
  if (!std::isfinite(value)) return nullptr;
  return held_value(value, single);
}

// "first-last" per range, a range of one sample as one theta, separated by
// blanks; the thetas never lie below 0, so the dash is no sign.
std::string ranges_text(const std::vector<ThetaRange>& ranges, bool single) {
  // Ranges 0.5 to 0.75 with two samples and 3 with one sample give "0.5-0.75 3".
  std::string text;
  for (const ThetaRange& range : ranges) {
    if (!text.empty()) text += ' ';
    text += shortest_text(held_value(range.first, single));
    if (range.samples > 1) text += "-" + shortest_text(held_value(range.last, single));
  }
  return text;
}

// Unlike the text form, a range of one sample still gives a pair here, so a reader can rely on two
// entries in each.
Json ranges_list(const std::vector<ThetaRange>& ranges, bool single) {
  Json list = Json::array();
  for (const ThetaRange& range : ranges) {
    list.push_back(Json::array({held(range.first, single), held(range.last, single)}));
  }
  return list;
}

const char* const kCurves[] = {"area", "ratio"};

// The number of suspect stations of a curve, and the most suspect one's
// theta and signed difference from its fair value in per cent (empty when
// there is none).
void add_suspects(Json& out, const std::string& prefix, const CurveSummary& curve, bool single) {
  const bool any = !curve.suspect_stations.empty();
  out[prefix + "suspects"] = curve.suspect_stations.size();
  out[prefix + "suspect_theta"] = any ? held(curve.suspect_thetas[0], single) : Json(nullptr);
  out[prefix + "suspect_percent"] =
      any ? held(suspect_percent(curve.suspect_values[0], curve.suspect_fairs[0]), false)
          : Json(nullptr);
}

// A value the run used: the deck's once it is read, else the command line's
// (which a failed run still ran with), else none.
Json used(bool deck_read, double from_deck, const std::optional<float>& given, bool single) {
  if (deck_read) return held(from_deck, single);
  if (given) return held(double(*given), single);
  return nullptr;
}

// The row as one object, the ranges as text (`as_text`) or as a list of
// [first, last] pairs.
Json row_object(const ProgramInfo& program, const TableRow& row, bool as_text) {
  const RunSummary& s = row.summary;
  const RunInputs& in = s.inputs;
  const bool complete = row.status == program.complete_status && s.complete;
  const bool single = s.values_single;
  Json out;
  out["folder"] = row.folder;
  out["status"] =
      complete || (row.status == program.complete_status && s.summary_lost) ? "complete" : "error";
  out["exit_status"] = row.status;
  out["title"] = in.title_read ? Json(in.title) : Json(nullptr);
  out["tt_position"] = used(in.deck_read, in.tt_position, in.overrides.tt_position, single);
  out["q1"] = complete ? held(s.q1, single) : Json(nullptr);
  out["q2"] = complete ? held(s.q2, single) : Json(nullptr);
  out["area_factor"] = used(in.deck_read, in.area_factor, in.overrides.area_factor, true);
  out["ratio_factor"] = used(in.deck_read, in.ratio_factor, in.overrides.ratio_factor, true);
  std::string given;
  for (const auto& [set, name] : {std::pair{bool(in.overrides.area_factor), "area_factor"},
                                  std::pair{bool(in.overrides.ratio_factor), "ratio_factor"},
                                  std::pair{bool(in.overrides.tt_position), "tt_position"}}) {
    if (set) given += (given.empty() ? "" : " ") + std::string(name);
  }
  out["from_command_line"] = given;
  out["theta_spacing"] = theta_spacing(program, s);
  for (const char* curve_name : kCurves) {
    const CurveSummary& curve = std::string(curve_name) == "area" ? s.area : s.ratio;
    const std::string prefix = std::string(curve_name) + "_";
    if (!complete) {
      out[prefix + program.count_name] =
          in.deck_read ? Json(curve_name[0] == 'a' ? in.area_count : in.ratio_count)
                       : Json(nullptr);
      out[prefix + "unusual"] = nullptr;
      for (const FindingClassFacts& facts : kFindingClasses)
        out[prefix + facts.count_key] = nullptr;
      for (const char* column : {"finding_ranges", "largest_excess", "suspects", "suspect_theta",
                                 "suspect_percent", "control_theta_step", "last_control_theta"}) {
        out[prefix + column] = nullptr;
      }
      continue;
    }
    const ClassCounts counts = count_classes(curve);
    out[prefix + program.count_name] =
        std::string(program.count_name) == "points" ? curve.control_points : curve.intervals;
    out[prefix + "unusual"] = curve.unusual_samples.size();
    for (const FindingClassFacts& facts : kFindingClasses) {
      out[prefix + facts.count_key] = counts[facts.kind];
    }
    const std::vector<ThetaRange> ranges = group_finding_ranges(curve);
    out[prefix + "finding_ranges"] =
        as_text ? Json(ranges_text(ranges, single)) : ranges_list(ranges, single);
    const double excess = largest_excess(curve);
    out[prefix + "largest_excess"] = excess >= 0 ? held(excess, false) : Json(nullptr);
    add_suspects(out, prefix, curve, single);
    out[prefix + "control_theta_step"] =
        curve.control_step > 0 ? Json(curve.control_step) : Json(nullptr);
    out[prefix + "last_control_theta"] = held(curve.last_control_theta, single);
  }
  out["error"] = complete         ? Json(nullptr)
                 : s.summary_lost ? Json("not enough memory for its summary")
                                  : Json(one_line_of(row.messages));
  return out;
}

// A text field as a spreadsheet and a CSV reader can take it: every control
// byte, every byte that is not part of UTF-8 and the backslash written as
// \xNN (the backslash as \\), so the table is valid UTF-8 on one line per
// row and the original bytes can be read back; a field a spreadsheet would
// take for a formula (starting with =, +, -, @, a tab or a CR) starts with
// a quote mark so that it stays text, as does one that starts with a quote
// mark itself, so that the mark can always be taken off again.
std::string csv_text(const std::string& text) {
  std::string out;
  if (!text.empty() && std::string_view("=+-@\t\r'").find(text[0]) != std::string_view::npos)
    out += '\'';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_length(text, i);
    if (ch == '\\') {
      out += "\\\\";
    } else if (length == 0 || ch < 0x20 || ch == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    } else {
      out.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
  }
  return out;
}

std::string csv_field(const std::string& raw) {
  std::string text = csv_text(raw);
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

std::string csv_value(const Json& value) {
  // Null and an empty string both end up as an empty field, so the CSV cannot tell them apart; the
  // JSON lines can.
  if (value.is_null()) return "";
  if (value.is_string()) return csv_field(value.get<std::string>());
  // Floats go through shortest_text; single-precision values were already adjusted by held(), so
  // they come out short here. Integers fall through to dump().
  if (value.is_number_float()) return shortest_text(value.get<double>());
  return value.dump();
}

}  // namespace

std::vector<std::string> table_columns(const ProgramInfo& program) {
  std::vector<std::string> columns;
  // The keys do not depend on the row's contents, so an empty row is enough to list them, even for
  // a table without rows.
  const Json object = row_object(program, TableRow{}, true);
  for (const auto& [key, value] : object.items()) columns.push_back(key);
  return columns;
}

std::string table_csv(const ProgramInfo& program, const std::vector<TableRow>& rows) {
  std::string text;
  const std::vector<std::string> columns = table_columns(program);
  for (std::size_t i = 0; i < columns.size(); ++i) text += (i ? "," : "") + columns[i];
  text += "\n";
  for (const TableRow& row : rows) {
    const Json object = row_object(program, row, true);
    bool first = true;
    for (const auto& [key, value] : object.items()) {
      if (!first) text += ',';
      first = false;
      text += csv_value(value);
    }
    text += "\n";
  }
  return text;
}

std::string table_json_lines(const ProgramInfo& program, const std::vector<TableRow>& rows) {
  std::string text;
  // Each row carries its own keys, so no header line is needed, and no rows give an empty text.
  for (const TableRow& row : rows) text += one_line(row_object(program, row, false)) + "\n";
  return text;
}

bool is_json_lines(const std::string& file) {
  const std::string suffix = ".jsonl";
  // The length test comes first because the subtraction would wrap around for a shorter name. The
  // match is case-sensitive: "runs.jsonl" passes, "runs.JSONL" does not.
  return file.size() >= suffix.size() &&
         file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace flow
