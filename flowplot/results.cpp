// A run's results file (--json) as a source of the picture: the class of
// each unusual sample, which the report never shows, and the values the
// program held where the report shows six decimals.  The file is used only
// when it is the run of the report beside it: every value the two share
// must agree to the report's decimals.  A results file left from an earlier
// run of another deck, or damaged, fails that and is left out.

#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>

#include "plot.h"

namespace flowplot {

namespace {

using Json = nlohmann::json;

// Half a step of the report's last decimal: values print six decimals,
// Tarnwick's sampled thetas four.
constexpr double kValueStep = 5e-7;
constexpr double kThetaStep = 5e-5;

// Why the file is not used; empty while it may be.
struct Check {
  std::string why;
  bool fail(std::string reason) {
    if (why.empty()) why = std::move(reason);
    return false;
  }
};

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A finite number, as the program held it: a float's shortest form read
// back as a float where it held single precision.
bool held_number(const Json* value, bool single, double& out) {
  if (value == nullptr || !value->is_number()) return false;
  const double v = value->get<double>();
  if (!std::isfinite(v) || (single && std::fabs(v) > double(FLT_MAX))) return false;
  out = single ? double(float(v)) : v;
  return true;
}

// Whether a held value prints as the report's text that gave `shown`.
bool agrees(double held, double shown, double half_step) {
  return std::fabs(held - shown) <= half_step * (1 + 1e-9) + 1e-15 * std::fabs(shown);
}

// A column of `count` finite numbers.
bool column(const Json* table, const char* key, std::size_t count, bool single,
            std::vector<double>& out) {
  const Json* values = table ? member(*table, key) : nullptr;
  if (values == nullptr || !values->is_array() || values->size() != count) return false;
  out.assign(count, 0);
  for (std::size_t k = 0; k < count; ++k)
    if (!held_number(&(*values)[k], single, out[k])) return false;
  return true;
}

bool finding_of(const Json& name, FindingClass& kind) {
  if (!name.is_string()) return false;
  for (const flow::FindingClassFacts& facts : flow::kFindingClasses)
    if (name.get_ref<const std::string&>() == facts.name) return kind = facts.kind, true;
  return false;
}

// The title as the results file writes it: bytes that are not UTF-8
// replaced, the line end's carriage return left out.
std::string written_title(std::string title) {
  if (!title.empty() && title.back() == '\r') title.pop_back();
  return Json(title).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool from_command_line(const Json& inputs, const char* name) {
  const Json* given = member(inputs, "from_command_line");
  if (given == nullptr || !given->is_array()) return false;
  for (const Json& entry : *given)
    if (entry.is_string() && entry.get_ref<const std::string&>() == name) return true;
  return false;
}

// A deck value: the one in use, or, when the command line replaced it, the
// deck's own.  `used` is the value in use.
bool deck_value(const Json& inputs, const char* name, double deck, bool single, double& used,
                Check& check) {
  const Json* values = member(inputs, "deck_values");
  const bool replaced = from_command_line(inputs, name);
  double own = 0;
  if (!held_number(member(inputs, name), single, used) ||
      !held_number(replaced && values ? member(*values, name) : member(inputs, name), single, own))
    return check.fail(std::string("its ") + name + " is missing");
  if (std::fabs(own - deck) > 1e-6 * std::max(1.0, std::fabs(deck)))
    return check.fail(std::string("its deck's ") + name + " is not the deck's");
  return true;
}

bool counts_agree(Program program, const Json& inputs, const Deck& deck) {
  const std::string count = program->count_name;
  const Json* area = member(inputs, ("area_" + count).c_str());
  const Json* ratio = member(inputs, ("ratio_" + count).c_str());
  const std::size_t less = count == "intervals" ? 1 : 0;  // intervals are points - 1
  const auto is = [](const Json* count, std::size_t points, std::size_t less) {
    return count && count->is_number_unsigned() && points >= less &&
           count->get<std::uint64_t>() == points - less;
  };
  return is(area, deck.area_points.size(), less) && is(ratio, deck.ratio_points.size(), less);
}

// The ranges of flagged samples, where the file gives them.
bool read_ranges(const Json* list, bool single, std::vector<Curve::HeldRange>& ranges) {
  if (list == nullptr) return true;
  if (!list->is_array()) return false;
  for (const Json& entry : *list) {
    Curve::HeldRange range{};
    const Json* samples = member(entry, "samples");
    if (!held_number(member(entry, "first"), single, range.first) ||
        !held_number(member(entry, "last"), single, range.last) || !samples ||
        !samples->is_number_unsigned() || range.last < range.first)
      return false;
    range.samples = samples->get<std::size_t>();
    ranges.push_back(range);
  }
  return true;
}

// The suspect stations, columns of one length, where the file gives them
// (a results file of an older build does not).
bool read_suspects(const Json* table, bool single, std::size_t stations,
                   std::vector<Curve::Suspect>& suspects) {
  if (table == nullptr) return true;
  const Json* station = member(*table, "station");
  if (!station || !station->is_array()) return false;
  const std::size_t count = station->size();
  std::vector<double> thetas, values, fair;
  if (!column(table, "theta", count, single, thetas) ||
      !column(table, "value", count, single, values) || !column(table, "fair", count, false, fair))
    return false;
  for (std::size_t k = 0; k < count; ++k) {
    const Json& index = (*station)[k];
    if (!index.is_number_unsigned() || index.get<std::uint64_t>() >= stations) return false;
    suspects.push_back({index.get<std::size_t>(), thetas[k], values[k], fair[k]});
  }
  return true;
}

// One curve of the results into `curve`, once it agrees with the report's.
bool read_curve(const Json* object, const std::string& name, bool single, Curve& curve,
                Check& check) {
  const auto differ = [&](const std::string& what) {
    return check.fail("its " + name + " " + what + " differ from the report's");
  };
  if (object == nullptr || !object->is_object()) return check.fail("it has no " + name + " curve");
  const Json* points = member(*object, "control_points");
  const Json* samples = member(*object, "sample_count");
  if (!points || !points->is_number_unsigned() ||
      points->get<std::uint64_t>() != curve.points.size() || !samples ||
      !samples->is_number_unsigned() || samples->get<std::uint64_t>() + 1 != curve.samples.size())
    return differ("counts");

  double mean = 0, deviation = 0;
  if (!held_number(member(*object, "mean"), true, mean) ||
      !held_number(member(*object, "std_dev"), true, deviation) ||
      !agrees(mean, curve.mean, kValueStep) || !agrees(deviation, curve.deviation, kValueStep))
    return differ("mean and standard deviation");

  // The unusual samples, one by one as the report lists them.
  const Json* unusual = member(*object, "unusual");
  const std::size_t count = curve.unusual_second.size();
  std::vector<double> thetas, d2, values;
  const Json* classes = unusual ? member(*unusual, "class") : nullptr;
  if (!column(unusual, "theta", count, single, thetas) || !column(unusual, "d2", count, true, d2) ||
      !column(unusual, "value", count, single, values) || !classes || !classes->is_array() ||
      classes->size() != count)
    return differ("unusual samples");
  std::vector<FindingClass> kinds(count);
  for (std::size_t k = 0; k < count; ++k)
    if (!finding_of((*classes)[k], kinds[k]) ||
        !agrees(thetas[k], curve.unusual_second[k].theta, kValueStep) ||
        !agrees(d2[k], curve.unusual_second[k].value, kValueStep) ||
        !agrees(values[k], curve.unusual_values[k].value, kValueStep))
      return differ("unusual samples");

  // Every sample (--json=full): sample k is the report's row k.  Tarnwick's
  // last one is the end point that stands in for the last sample, which the
  // report's row does not show: it alone may differ, and is then not drawn
  // from.
  std::vector<double> sample_thetas, sample_values, sample_d2;
  const Json* every = member(*object, "samples");
  const std::size_t rows = curve.samples.size() - 1;
  if (every && (!column(every, "theta", rows, single, sample_thetas) ||
                !column(every, "value", rows, single, sample_values) ||
                !column(every, "d2", rows, true, sample_d2)))
    return differ("samples");
  std::vector<bool> same(sample_thetas.size());
  for (std::size_t k = 0; k < sample_thetas.size(); ++k) {
    same[k] = agrees(sample_thetas[k], curve.samples[k].theta, kThetaStep) &&
              agrees(sample_values[k], curve.samples[k].value, kValueStep) &&
              agrees(sample_d2[k], curve.second[k].value, kValueStep);
    if (!same[k] && k + 1 < sample_thetas.size()) return differ("samples");
  }

  std::vector<Curve::HeldRange> ranges;
  std::vector<Curve::Suspect> suspects;
  if (!read_ranges(member(*object, "ranges"), single, ranges)) return differ("ranges");
  if (!read_suspects(member(*object, "suspects"), single, curve.points.size(), suspects))
    return differ("suspect stations");

  curve.ranges = std::move(ranges), curve.suspects = std::move(suspects);
  curve.mean = mean, curve.deviation = deviation;
  curve.unusual_kinds = std::move(kinds);
  for (std::size_t k = 0; k < count; ++k) {
    curve.unusual_second[k] = {thetas[k], d2[k]};
    curve.unusual_values[k] = {thetas[k], values[k]};
  }
  for (std::size_t k = 0; k < sample_thetas.size(); ++k)
    if (same[k]) {
      curve.samples[k] = {sample_thetas[k], sample_values[k]};
      curve.second[k].value = sample_d2[k];  // at the report's theta: the running theta
    }
  return true;
}

// The unified rows' quotients, where the unified data file has a number.
bool read_unified(const Json* table, bool single, std::vector<UnifiedRow>& rows, Check& check) {
  const Json* area = table ? member(*table, "area_over_q1") : nullptr;
  const Json* ratio = table ? member(*table, "ratio_over_q2") : nullptr;
  std::vector<double> thetas;
  if (!column(table, "theta", rows.size(), single, thetas) || !area || !area->is_array() ||
      area->size() != rows.size() || !ratio || !ratio->is_array() || ratio->size() != rows.size())
    return check.fail("its unified rows differ from the unified data file's");
  std::vector<UnifiedRow> held = rows;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (!agrees(thetas[k], rows[k].theta, kValueStep))
      return check.fail("its unified rows differ from the unified data file's");
    held[k].theta = thetas[k];
    for (const auto& [column, field] :
         {std::pair{area, &UnifiedRow::area}, std::pair{ratio, &UnifiedRow::ratio}}) {
      const double shown = rows[k].*field;
      if (!std::isfinite(shown)) continue;  // a gap: null in the results file
      double value = 0;
      if (!held_number(&(*column)[k], false, value) || !agrees(value, shown, kValueStep))
        return check.fail("its unified rows differ from the unified data file's");
      held[k].*field = value;
    }
  }
  rows = std::move(held);
  return true;
}

bool read_results(Program program, const Json& doc, const Deck& deck, Run& run, Check& check) {
  const bool single = program->values_single;
  const Json* name = member(doc, "program");
  if (!name || !name->is_string() || name->get_ref<const std::string&>() != program_name(program))
    return check.fail(std::string("not a results file of ") + program_name(program));
  const Json* status = member(doc, "status");
  if (!status || !status->is_string() || status->get_ref<const std::string&>() != "complete")
    return check.fail("the run that wrote it did not complete");
  const Json* title = member(doc, "title");
  if (!title || !title->is_string() ||
      written_title(title->get<std::string>()) != written_title(deck.title))
    return check.fail("its title is not the deck's");
  const Json* inputs = member(doc, "inputs");
  if (!inputs || !counts_agree(program, *inputs, deck))
    return check.fail(std::string("its counts are not the deck's ") + program->count_name);
  double area_factor = 0, ratio_factor = 0, tt = 0, q1 = 0, q2 = 0;
  if (!deck_value(*inputs, "area_factor", deck.area_factor, true, area_factor, check) ||
      !deck_value(*inputs, "ratio_factor", deck.ratio_factor, true, ratio_factor, check) ||
      !deck_value(*inputs, "tt_position", deck.tt_position, single, tt, check))
    return false;
  if (!agrees(tt, run.tt_position, kValueStep) || !held_number(member(doc, "q1"), single, q1) ||
      !held_number(member(doc, "q2"), single, q2) || !agrees(q1, run.q1, kValueStep) ||
      !agrees(q2, run.q2, kValueStep))
    return check.fail("its TT section values differ from the unified data file's");
  const Json* curves = member(doc, "curves");
  const Json* area = curves ? member(*curves, "area") : nullptr;
  const Json* ratio = curves ? member(*curves, "ratio") : nullptr;
  // The factors in use: the command line's, when it gave them.
  run.area.factor = area_factor, run.ratio.factor = ratio_factor;
  run.tt_position = tt, run.q1 = q1, run.q2 = q2;
  return read_curve(area, "Area", single, run.area, check) &&
         read_curve(ratio, "A/R", single, run.ratio, check) &&
         read_unified(member(doc, "unified"), single, run.unified, check);
}

}  // namespace

Status apply_results(Program program, std::string_view text, const std::string& file,
                     const Deck& deck, Run& run) {
  Check check;
  try {
    const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    Run drawn = run;
    if (doc.is_discarded())
      check.fail("not JSON");
    else if (!doc.is_object())
      check.fail("not a results file");
    else if (read_results(program, doc, deck, drawn, check))
      run = std::move(drawn);
  } catch (const Json::exception&) {
    check.fail("not a results file");
  }
  if (check.why.empty()) return {};
  return {file + ": not used: " + check.why + "; drawn from the report"};
}

}  // namespace flowplot
