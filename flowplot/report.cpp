// The report and unified data files of both programs.  Each is a fixed
// sequence of sections: a header literal, then rows of numbers.  A section's
// rows end where the next section's header begins, so the reader walks the
// table in order and names the first section or line that does not fit.

#include <array>

#include "plot.h"
#include "text_cursor.h"

namespace flowplot {

namespace {

struct Section {
  const char* header;  // the literal, line ends included ("" for none)
  const char* name;    // how a message names the section
  std::size_t columns;
  bool one_value;      // one number with no line end of its own
};

using Rows = std::vector<std::array<double, 3>>;

// The report of Tarnwick.  The file begins with the Area rows.
constexpr Section kTarnwickReport[] = {
    {"", "Area data points", 2, false},
    {"\nd2x\n", "d2x", 1, false},
    {"\nd2x By Analytical method:\n", "d2x By Analytical method:", 2, false},
    {"\nCurvature By Analytical method:\n", "Curvature By Analytical method:", 2, false},
    {"\nMean:\n", "Mean:", 1, true},
    {"\nStandard Deviation:\n", "Standard Deviation:", 1, true},
    {"\nUnusual Derivative points\n", "Unusual Derivative points", 2, false},
    {"\n Data points of A_overR\n", " Data points of A_overR", 2, false},
    {"\nd2x By Analytical method for A_overR:\n", "d2x By Analytical method for A_overR:", 2, false},
    {"\nMean of A_overR:\n", "Mean of A_overR:", 1, true},
    {"\nStandard Deviation of A_overR:\n", "Standard Deviation of A_overR:", 1, true},
    {"\nUnusual Derivative points for A_overR\n", "Unusual Derivative points for A_overR", 2, false},
    {"\nUnusual Area\n", "Unusual Area", 2, false},
    {"\nUnusual AoverR \n", "Unusual AoverR ", 2, false},
    {"\nTotal Area \n", "Total Area ", 2, false},
    {"\nTotal AoverR \n", "Total AoverR ", 2, false},
    {"\nExtra Area \n", "Extra Area ", 2, false},
    {"\nExtra AoverR \n", "Extra AoverR ", 2, false},
    {"\nUnified Area \n", "Unified Area ", 2, false},
    {"\nUnified AoverR \n", "Unified AoverR ", 2, false},
    {"\nUnified AoverR After removing duplicates\n", "Unified AoverR After removing duplicates", 2, false},
    {"\nUnified Area After removing duplicates\n", "Unified Area After removing duplicates", 2, false},
};

// The report of Oxmere.  Several headers occur twice, once per curve.
constexpr Section kOxmereReport[] = {
    {"Control Points are:\nTheta\t\tA\n", "Control Points are:", 2, false},
    {"Data Points are:\nTheta\t\tA\n", "Data Points are:", 2, false},
    {"\nd2x by Taylor's series\n", "d2x by Taylor's series", 2, false},
    {"\n D2x at control pts\n", " D2x at control pts (Area)", 1, false},
    {"\nMean:\n", "Mean: (Area)", 1, true},
    {"\nStandard Deviation:\n", "Standard Deviation: (Area)", 1, true},
    {"\nUnusual Derivative points\n", "Unusual Derivative points (Area)", 2, false},
    {"\n Area at unusual points \n", " Area at unusual points ", 2, false},
    {"\n Total Area at unusual points and control points\n", " Total Area at unusual points and control points", 2, false},
    {"Control Points of A/R are:\nTheta\t\tA\n", "Control Points of A/R are:", 2, false},
    {"Data Points of A/ R are:\nTheta\t\tA\n", "Data Points of A/ R are:", 2, false},
    {"\nd2x of A/R by Taylor's series\n", "d2x of A/R by Taylor's series", 2, false},
    {"\n D2x at control pts\n", " D2x at control pts (A/R)", 1, false},
    {"\nMean:\n", "Mean: (A/R)", 1, true},
    {"\nStandard Deviation:\n", "Standard Deviation: (A/R)", 1, true},
    {"\nUnusual Derivative points\n", "Unusual Derivative points (A/R)", 2, false},
    {"\nA/R at Unusual points\n", "A/R at Unusual points", 2, false},
    {"\n Total AoverR at unusual points and control points\n", " Total AoverR at unusual points and control points", 2, false},
    {"\nExtra Area \n", "Extra Area ", 2, false},
    {"\nExtra A/R \n", "Extra A/R ", 2, false},
    {"\nUnified Area \n", "Unified Area ", 2, false},
    {"\nUnified AoverR \n", "Unified AoverR ", 2, false},
    {"\nUnified AoverR After removing duplicates\n", "Unified AoverR After removing duplicates", 2, false},
    {"\nUnified Area After removing duplicates\n", "Unified Area After removing duplicates", 2, false},
};

constexpr Section kTarnwickUnified[] = {
    {"C Normalized values\nTheta\t\tArea(Q1)\tArea/R(Q2)\n", "C Normalized values", 3, false},
    {"C absolute values at TT section\nC Theta\t\tArea(Q1)\tA/R(Q2)\n", "C absolute values at TT section", 3, false},
};

constexpr Section kOxmereUnified[] = {
    {"C Normalized values\nC Theta\t\tArea(Q1)\tA/R(Q2)\n", "C Normalized values", 3, false},
    {"C absolute values at TT section\nC Theta\t\tArea(Q1)\tA/R(Q2)\n", "C absolute values at TT section", 3, false},
};

struct ParsedSection {
  std::size_t line = 0;  // where its header (or first row) is
  Rows rows;
};

std::string quoted(const Section& section) { return std::string("section \"") + section.name + "\""; }

// Text of a file as a message shows it: at most `length` bytes, each byte
// outside printable ASCII (a damaged byte, a NUL, a control character) as
// '?', as the analysers show the words of a deck.
std::string shown(std::string_view text, std::size_t length = 60) {
  std::string out(text.substr(0, length));
  for (char& ch : out)
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7e) ch = '?';
  return out;
}

// The line a header's text starts on: after its leading line end.
std::size_t header_line(const TextCursor& in, const Section& section) {
  return in.line_at(in.position() + (section.header[0] == '\n' ? 1 : 0));
}

Status read_sections(std::span<const Section> table, std::string_view text, const std::string& file,
                     std::vector<ParsedSection>& parsed) {
  TextCursor in(text);
  parsed.assign(table.size(), {});
  for (std::size_t k = 0; k < table.size(); ++k) {
    const Section& section = table[k];
    const std::string_view header = section.header;
    if (!in.starts_with(header)) {
      if (in.at_end() || (in.rest() == "\n" && header.size() > 1))
        return {file + ": ends before " + quoted(section) + " (line " + std::to_string(header_line(in, section)) +
                "): the run that wrote it did not finish"};
      std::string_view found = in.rest();
      if (section.header[0] == '\n' && !found.empty() && found[0] == '\n') found.remove_prefix(1);
      return {file + ": line " + std::to_string(header_line(in, section)) + ": expected " + quoted(section) +
              ", found \"" + shown(found.substr(0, std::min<std::size_t>(found.find('\n'), 60))) + "\""};
    }
    parsed[k].line = header_line(in, section);
    in.advance(header.size());
    const std::string_view next = k + 1 < table.size() ? table[k + 1].header : "";
    Rows& rows = parsed[k].rows;
    while (!in.at_end() && !(next.size() > 0 && in.starts_with(next))) {
      if (section.one_value && !rows.empty()) break;
      const std::size_t line = in.line();
      const std::string_view row = in.take_line_text();
      std::array<double, 3> values{};
      if (!parse_row(row, section.columns, values.data())) {
        const std::string found = row.empty() ? std::string(in.rest().substr(1, in.rest().find('\n', 1) - 1))
                                              : std::string(row);
        return {file + ": line " + std::to_string(row.empty() ? line + 1 : line) + ": expected a row of " +
                quoted(section) +
                (k + 1 < table.size() ? " or " + quoted(table[k + 1]) : std::string()) + ", found \"" +
                shown(found) + "\""};
      }
      if (!section.one_value) {
        if (in.at_end())
          return {file + ": line " + std::to_string(line) + ": " + quoted(section) +
                  " is cut short in the middle of a row"};
        in.advance(1);  // the row's line end
      }
      rows.push_back(values);
    }
    if (section.one_value && rows.size() != 1)
      return {file + ": line " + std::to_string(parsed[k].line) + ": " + quoted(section) + " holds no value"};
  }
  return {};
}

Status expect_rows(const std::string& file, const Section& section, const ParsedSection& parsed,
                   std::size_t expected, const std::string& why) {
  if (parsed.rows.size() == expected) return {};
  return {file + ": line " + std::to_string(parsed.line) + ": " + quoted(section) + " has " +
          std::to_string(parsed.rows.size()) + " rows where " + why + " give " + std::to_string(expected)};
}

std::vector<Point> points_of(const Rows& rows) {
  std::vector<Point> points;
  points.reserve(rows.size());
  for (const auto& row : rows) points.push_back({row[0], row[1]});
  return points;
}

// Where each curve's tables are in a report, and the counts the deck implies.
struct Layout {
  std::size_t samples, second, mean, deviation, unusual_second, unusual_values;
};

struct CountCheck {
  std::size_t section;
  std::size_t expected;
  const char* why;
};

// The end of a report: its last section, the Unified Area list after
// duplicates removal, keeps the last row of the Unified Area list (removal
// always keeps a list's last entry) and has at most its rows.  A report cut
// at a row's end, or with rows added, fails one or the other.  (A cut inside
// a row or a section header fails earlier, where the rows are read.)
Status check_end(const std::string& file, std::span<const Section> table, const std::vector<ParsedSection>& parsed,
                 std::size_t unified_area) {
  const std::size_t last = table.size() - 1;
  const Rows& whole = parsed[unified_area].rows;
  const Rows& kept = parsed[last].rows;
  if (kept.size() > whole.size())
    return {file + ": line " + std::to_string(parsed[last].line) + ": " + quoted(table[last]) + " has " +
            std::to_string(kept.size()) + " rows, more than the " + std::to_string(whole.size()) + " of " +
            quoted(table[unified_area]) + ": rows were added after the run"};
  if (!whole.empty() && (kept.empty() || kept.back()[0] != whole.back()[0] || kept.back()[1] != whole.back()[1]))
    return {file + ": line " + std::to_string(parsed[last].line) + ": " + quoted(table[last]) +
            " does not end with the last row of " + quoted(table[unified_area]) +
            ": the file was cut short or added to after the run"};
  return {};
}

}  // namespace

Status parse_report(Program program, std::string_view text, const std::string& file, const Deck& deck,
                    Run& run) {
  const bool tarnwick = program == Program::tarnwick;
  const std::span<const Section> table =
      tarnwick ? std::span<const Section>(kTarnwickReport) : std::span<const Section>(kOxmereReport);
  if (text.empty()) return {file + ": empty: the run that wrote it did not finish"};
  std::vector<ParsedSection> parsed;
  if (Status s = read_sections(table, text, file, parsed); !s) return s;

  const std::size_t n = deck.area_points.size(), m = deck.ratio_points.size();
  // Tarnwick: c = 11 (points - 1); Oxmere: s = 11 intervals = 11 (points - 1).
  const std::size_t c = 11 * (n - 1), w = 11 * (m - 1);
  const Layout area = tarnwick ? Layout{0, 2, 4, 5, 6, 12} : Layout{1, 2, 4, 5, 6, 7};
  const Layout ratio = tarnwick ? Layout{7, 8, 9, 10, 11, 13} : Layout{10, 11, 13, 14, 15, 16};
  const std::vector<CountCheck> checks =
      tarnwick ? std::vector<CountCheck>{{0, c + 1, "the deck's Area points"},
                                         {1, n, "the deck's Area points"},
                                         {2, c + 1, "the deck's Area points"},
                                         {3, c + 1, "the deck's Area points"},
                                         {7, w + 1, "the deck's A/R points"},
                                         {8, w + 1, "the deck's A/R points"},
                                         {12, parsed[6].rows.size(), "the Area unusual points"},
                                         {13, parsed[11].rows.size(), "the A/R unusual points"}}
               : std::vector<CountCheck>{{0, n, "the deck's Area intervals"},
                                         {1, c + 1, "the deck's Area intervals"},
                                         {2, c + 1, "the deck's Area intervals"},
                                         {3, n, "the deck's Area intervals"},
                                         {7, parsed[6].rows.size(), "the Area unusual points"},
                                         {9, m, "the deck's A/R intervals"},
                                         {10, w + 1, "the deck's A/R intervals"},
                                         {11, w + 1, "the deck's A/R intervals"},
                                         {12, m, "the deck's A/R intervals"},
                                         {16, parsed[15].rows.size(), "the A/R unusual points"}};
  for (const CountCheck& check : checks)
    if (Status s = expect_rows(file, table[check.section], parsed[check.section], check.expected, check.why); !s)
      return s;
  if (Status s = check_end(file, table, parsed, tarnwick ? 18 : 20); !s) return s;

  auto fill = [&](const Layout& at, const std::vector<Point>& points, double factor, Curve& curve) {
    curve.points = points;
    curve.factor = factor;
    curve.samples = points_of(parsed[at.samples].rows);
    curve.second = points_of(parsed[at.second].rows);
    curve.mean = parsed[at.mean].rows[0][0];
    curve.deviation = parsed[at.deviation].rows[0][0];
    curve.unusual_second = points_of(parsed[at.unusual_second].rows);
    curve.unusual_values = points_of(parsed[at.unusual_values].rows);
  };
  fill(area, deck.area_points, deck.area_factor, run.area);
  fill(ratio, deck.ratio_points, deck.ratio_factor, run.ratio);
  run.program = program;
  run.title = deck.title;
  return {};
}

Status parse_unified(Program program, std::string_view text, const std::string& file, Run& run) {
  if (text.empty()) return {file + ": empty: the run that wrote it did not finish"};
  const std::span<const Section> table = program == Program::tarnwick ? std::span<const Section>(kTarnwickUnified)
                                                                      : std::span<const Section>(kOxmereUnified);
  std::vector<ParsedSection> parsed;
  if (Status s = read_sections(table, text, file, parsed); !s) return s;
  if (Status s = expect_rows(file, table[1], parsed[1], 1, "the TT section values"); !s) return s;
  run.unified.clear();
  for (const auto& row : parsed[0].rows) run.unified.push_back({row[0], row[1], row[2]});
  run.tt_position = parsed[1].rows[0][0];
  run.q1 = parsed[1].rows[0][1];
  run.q2 = parsed[1].rows[0][2];
  return {};
}

}  // namespace flowplot
