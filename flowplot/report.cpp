// The report and unified data files of both programs.  Each is a fixed
// sequence of sections (common/output_format.h): a header literal, then rows
// of numbers.  A section's rows end where the next section's header begins,
// so the reader walks the format's table in order and names the first
// section or line that does not fit; what it takes from the sections it
// finds by their role.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/output_format.h"
#include "common/thread_pool.h"
#include "plot.h"
#include "text_cursor.h"

namespace flowplot {

namespace {

using flow::Role;
using flow::Section;

// A section's rows, `columns` numbers each one after the other.  Read
// quickly, only the sections drawn from keep them; the others keep their
// count, which is checked.
struct ParsedSection {
  std::size_t line = 0;  // where its header (or first row) is
  std::size_t count = 0;
  std::size_t columns = 0;
  std::vector<double> values;
  const double* row(std::size_t r) const { return values.data() + r * columns; }
};

bool drawn_from(Role role) {
  switch (role) {
    case Role::control_points:  // the thetas the run placed them at
    case Role::samples:
    case Role::second_derivatives:
    case Role::mean:
    case Role::standard_deviation:
    case Role::unusual_second_derivatives:
    case Role::values_at_unusual_points:
    case Role::unified:  // their last rows end the report
    case Role::unified_unique:
    case Role::normalized_values:
    case Role::tt_section_values:
      return true;
    default:
      return false;
  }
}

std::string quoted(const Section& section) {
  return std::string("section \"") + section.name + "\"";
}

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

// ---- the quick reading of a well-formed file ----

// A stretch of one section's rows, read on its own thread.
struct RowChunk {
  std::size_t section, begin, end;  // bytes [begin, end)
  std::size_t rows = 0, first_row = 0;
};

constexpr std::size_t kChunkBytes = 1 << 20;

// Where the rows of a section end: where the next header begins at a row's
// start, as the careful reader stops.  npos where that reader could stop
// elsewhere (no such header, or its text first met inside a row).
std::size_t rows_end(std::string_view text, std::size_t start, std::string_view next) {
  if (next.empty()) return text.size();
  // A header's first character is mostly a line end, which every row has:
  // the search goes by the rest of it, which the rows do not hold.
  std::size_t at = start;
  if (next.size() > 1) {
    const std::string_view tail = next.substr(1);
    for (at = text.find(tail, start + 1); at != std::string_view::npos;
         at = text.find(tail, at + 1))
      if (text[at - 1] == next[0]) break;
    if (at != std::string_view::npos) --at;
  } else {
    at = text.find(next, start);
  }
  if (at == std::string_view::npos || (at > start && text[at - 1] != '\n'))
    return std::string_view::npos;
  return at;
}

// Splits each section's rows into chunks of about kChunkBytes that end at
// line ends (a one-value section: one chunk of its line), and notes where
// each header starts; false where the file is not laid out as a complete run
// writes it.
bool plan_chunks(std::span<const Section> table, std::string_view text,
                 std::vector<std::size_t>& headers, std::vector<RowChunk>& chunks) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < table.size(); ++k) {
    const std::string_view header = table[k].header;
    if (text.substr(pos, header.size()) != header) return false;
    headers[k] = pos;
    pos += header.size();
    const std::string_view next = k + 1 < table.size() ? table[k + 1].header : "";
    if (table[k].one_value) {
      if (pos == text.size() || (!next.empty() && text.substr(pos, next.size()) == next))
        return false;
      const std::size_t end = std::min(text.find('\n', pos), text.size());
      chunks.push_back({k, pos, end, 1});
      pos = end;
      continue;
    }
    const std::size_t end = rows_end(text, pos, next);
    if (end == std::string_view::npos || (end > pos && text[end - 1] != '\n')) return false;
    for (std::size_t begin = pos; begin < end;) {
      std::size_t stop = std::min(begin + kChunkBytes, end);
      if (stop < end) stop = text.find('\n', stop) + 1;  // end holds a line end
      chunks.push_back({k, begin, stop});
      begin = stop;
    }
    pos = end;
  }
  return true;
}

// The line ends in text[begin, end), eight bytes at a time: each byte that
// is a line end gives one set bit, exactly (no borrow crosses a byte).
std::size_t line_ends(std::string_view text, std::size_t begin, std::size_t end) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL, kEnds = 0x0A0A0A0A0A0A0A0AULL;
  std::size_t count = 0;
  for (; begin + 8 <= end; begin += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + begin, 8);
    const std::uint64_t zeroed = word ^ kEnds;  // a line end is a zero byte
    count += std::size_t(std::popcount(~(((zeroed & kLow7) + kLow7) | zeroed | kLow7)));
  }
  return count + std::size_t(std::count(text.begin() + std::ptrdiff_t(begin),
                                        text.begin() + std::ptrdiff_t(end), '\n'));
}

// Each chunk's first row, each section's row count and each header's line.
void number_rows(std::span<const Section> table, std::string_view text,
                 std::span<const std::size_t> headers, std::span<RowChunk> chunks,
                 std::vector<std::size_t>& rows, std::vector<ParsedSection>& parsed) {
  std::size_t line_ends = 0, pos = 0;  // line ends in the text before pos
  const auto count_to = [&](std::size_t to) {
    line_ends += std::size_t(
        std::count(text.begin() + std::ptrdiff_t(pos), text.begin() + std::ptrdiff_t(to), '\n'));
    pos = to;
  };
  std::size_t c = 0;
  for (std::size_t k = 0; k < table.size(); ++k) {
    const std::string_view header = table[k].header;
    count_to(headers[k]);
    parsed[k].line = 1 + line_ends + (!header.empty() && header[0] == '\n' ? 1 : 0);
    count_to(headers[k] + header.size());
    for (; c < chunks.size() && chunks[c].section == k; ++c) {
      chunks[c].first_row = rows[k], rows[k] += chunks[c].rows;
      if (table[k].one_value) continue;  // its line end belongs to the next header
      line_ends += chunks[c].rows, pos = chunks[c].end;
    }
  }
}

// The rows of one chunk, kept where the section keeps them; false at a row
// the careful reader would refuse.
bool read_chunk(const RowChunk& chunk, std::string_view text, ParsedSection& parsed) {
  std::array<double, 3> scratch{};
  const bool keep = !parsed.values.empty();
  std::size_t row = chunk.first_row;
  for (std::size_t at = chunk.begin; row < chunk.first_row + chunk.rows; ++row) {
    const std::size_t line_end = std::min(text.find('\n', at), chunk.end);
    double* values = keep ? parsed.values.data() + row * parsed.columns : scratch.data();
    if (!parse_row(text.substr(at, line_end - at), parsed.columns, values)) return false;
    at = line_end + 1;
  }
  return true;
}

// Reads every section of a file that is laid out as a complete run writes
// it, on several threads; false (parsed then unusable) at anything else, for
// the careful reader to find and name.
bool read_sections_quickly(std::span<const Section> table, std::string_view text,
                           std::vector<ParsedSection>& parsed) {
  parsed.assign(table.size(), {});
  std::vector<RowChunk> chunks;
  std::vector<std::size_t> headers(table.size());
  if (!plan_chunks(table, text, headers, chunks)) return false;
  const int threads = flow::core_count();
  flow::parallel_for_passing_failures(int(chunks.size()), threads, [&](int i) {
    RowChunk& chunk = chunks[std::size_t(i)];
    if (!table[chunk.section].one_value) chunk.rows = line_ends(text, chunk.begin, chunk.end);
  });
  std::vector<std::size_t> rows(table.size());
  number_rows(table, text, headers, chunks, rows, parsed);
  flow::parallel_for_passing_failures(int(table.size()), threads, [&](int k) {
    ParsedSection& section = parsed[std::size_t(k)];
    section.count = rows[std::size_t(k)], section.columns = table[std::size_t(k)].columns;
    if (drawn_from(table[std::size_t(k)].role))
      section.values.resize(section.count * section.columns);
  });
  std::atomic<bool> good{true};
  flow::parallel_for_passing_failures(int(chunks.size()), threads, [&](int i) {
    const RowChunk& chunk = chunks[std::size_t(i)];
    if (!read_chunk(chunk, text, parsed[chunk.section])) good = false;
  });
  return good;
}

// ---- the careful reading, which names what does not fit ----

Status read_sections(std::span<const Section> table, std::string_view text, const std::string& file,
                     std::vector<ParsedSection>& parsed) {
  if (read_sections_quickly(table, text, parsed)) return {};
  TextCursor in(text);
  parsed.assign(table.size(), {});
  for (std::size_t k = 0; k < table.size(); ++k) {
    const Section& section = table[k];
    const std::string_view header = section.header;
    if (!in.starts_with(header)) {
      if (in.at_end() || (in.rest() == "\n" && header.size() > 1))
        return {file + ": ends before " + quoted(section) + " (line " +
                std::to_string(header_line(in, section)) +
                "): the run that wrote it did not finish"};
      std::string_view found = in.rest();
      if (section.header[0] == '\n' && !found.empty() && found[0] == '\n') found.remove_prefix(1);
      return {file + ": line " + std::to_string(header_line(in, section)) + ": expected " +
              quoted(section) + ", found \"" +
              shown(found.substr(0, std::min<std::size_t>(found.find('\n'), 60))) + "\""};
    }
    parsed[k].line = header_line(in, section);
    in.advance(header.size());
    const std::string_view next = k + 1 < table.size() ? table[k + 1].header : "";
    ParsedSection& rows = parsed[k];
    rows.columns = section.columns;
    while (!in.at_end() && !(next.size() > 0 && in.starts_with(next))) {
      if (section.one_value && rows.count > 0) break;
      const std::size_t line = in.line();
      const std::string_view row = in.take_line_text();
      std::array<double, 3> values{};
      if (!parse_row(row, section.columns, values.data())) {
        const std::string found =
            row.empty() ? std::string(in.rest().substr(1, in.rest().find('\n', 1) - 1))
                        : std::string(row);
        return {file + ": line " + std::to_string(row.empty() ? line + 1 : line) +
                ": expected a row of " + quoted(section) +
                (k + 1 < table.size() ? " or " + quoted(table[k + 1]) : std::string()) +
                ", found \"" + shown(found) + "\""};
      }
      if (!section.one_value) {
        if (in.at_end())
          return {file + ": line " + std::to_string(line) + ": " + quoted(section) +
                  " is cut short in the middle of a row"};
        in.advance(1);  // the row's line end
      }
      rows.values.insert(rows.values.end(), values.begin(),
                         values.begin() + std::ptrdiff_t(section.columns));
      ++rows.count;
    }
    if (section.one_value && rows.count != 1)
      return {file + ": line " + std::to_string(parsed[k].line) + ": " + quoted(section) +
              " holds no value"};
  }
  return {};
}

Status expect_rows(const std::string& file, const Section& section, const ParsedSection& parsed,
                   std::size_t expected, const std::string& why) {
  if (parsed.count == expected) return {};
  return {file + ": line " + std::to_string(parsed.line) + ": " + quoted(section) + " has " +
          std::to_string(parsed.count) + " rows where " + why + " give " +
          std::to_string(expected)};
}

std::vector<Point> points_of(const ParsedSection& rows) {
  std::vector<Point> points(rows.count);
  for (std::size_t r = 0; r < rows.count; ++r) points[r] = {rows.row(r)[0], rows.row(r)[1]};
  return points;
}

// Where the section with this role for this curve is in a file's table.
std::size_t index_of(std::span<const Section> table, Role role, flow::Curve curve) {
  std::size_t k = 0;
  while (k < table.size() && !(table[k].role == role && table[k].curve == curve)) ++k;
  return k;
}

// The end of a report: its last section, the Unified Area list after
// duplicates removal, keeps the last row of the Unified Area list (removal
// always keeps a list's last entry) and has at most its rows.  A report cut
// at a row's end, or with rows added, fails one or the other.  (A cut inside
// a row or a section header fails earlier, where the rows are read.)
Status check_end(const std::string& file, std::span<const Section> table,
                 const std::vector<ParsedSection>& parsed, std::size_t unified_area) {
  const std::size_t last = table.size() - 1;
  const ParsedSection& whole = parsed[unified_area];
  const ParsedSection& kept = parsed[last];
  if (kept.count > whole.count)
    return {file + ": line " + std::to_string(parsed[last].line) + ": " + quoted(table[last]) +
            " has " + std::to_string(kept.count) + " rows, more than the " +
            std::to_string(whole.count) + " of " + quoted(table[unified_area]) +
            ": rows were added after the run"};
  const auto last_row = [](const ParsedSection& rows) { return rows.row(rows.count - 1); };
  if (whole.count > 0 && (kept.count == 0 || last_row(kept)[0] != last_row(whole)[0] ||
                          last_row(kept)[1] != last_row(whole)[1]))
    return {file + ": line " + std::to_string(parsed[last].line) + ": " + quoted(table[last]) +
            " does not end with the last row of " + quoted(table[unified_area]) +
            ": the file was cut short or added to after the run"};
  return {};
}

}  // namespace

Status parse_report(Program program, std::string_view text, const std::string& file,
                    const Deck& deck, Run& run) {
  const std::span<const Section> table = program->format->report_sections;
  if (text.empty()) return {file + ": empty: the run that wrote it did not finish"};
  std::vector<ParsedSection> parsed;
  if (Status s = read_sections(table, text, file, parsed); !s) return s;
  auto rows_of = [&](Role role, flow::Curve curve) -> const ParsedSection& {
    return parsed[index_of(table, role, curve)];
  };

  // Each sampled section holds samples_per_interval (points - 1) samples and
  // the end row; the sections at the deck's points hold one row per point;
  // the values at the unusual points one row per unusual point.  Checked in
  // file order, so the first section that does not fit is the one named.
  const std::size_t per_interval = std::size_t(program->format->samples_per_interval);
  for (std::size_t k = 0; k < table.size(); ++k) {
    const Section& section = table[k];
    const bool area = section.curve == flow::Curve::area;
    const std::string curve_name = area ? "Area" : "A/R";
    const std::size_t points = area ? deck.area_points.size() : deck.ratio_points.size();
    const std::string from_deck = "the deck's " + curve_name + " " + program->count_name;
    std::size_t expected = 0;
    std::string why;
    switch (section.role) {
      case Role::control_points:
      case Role::knot_second_derivatives:
      case Role::second_derivatives_at_control_points:
        expected = points, why = from_deck;
        break;
      case Role::samples:
      case Role::second_derivatives:
      case Role::curvature:
        expected = per_interval * (points - 1) + 1, why = from_deck;
        break;
      case Role::values_at_unusual_points:
        expected = rows_of(Role::unusual_second_derivatives, section.curve).count;
        why = "the " + curve_name + " unusual points";
        break;
      default:
        continue;
    }
    if (Status s = expect_rows(file, section, parsed[k], expected, why); !s) return s;
  }
  // The last section keeps the Unified Area list's last row and no more rows
  // than that list: a report cut short or added to after the run is refused.
  if (Status s = check_end(file, table, parsed, index_of(table, Role::unified, flow::Curve::area));
      !s)
    return s;

  auto fill = [&](flow::Curve which, const std::vector<Point>& points, double factor,
                  Curve& curve) {
    curve.points = points;
    // At the thetas the run placed them, where the report lists them: an
    // Oxmere run's follow --exact-thetas, which its deck does not say.
    const std::size_t listed = index_of(table, Role::control_points, which);
    if (listed < table.size() && parsed[listed].count == points.size()) {
      for (std::size_t k = 0; k < points.size(); ++k)
        curve.points[k].theta = parsed[listed].row(k)[0];
    }
    curve.factor = factor;
    curve.samples = points_of(rows_of(Role::samples, which));
    curve.second = points_of(rows_of(Role::second_derivatives, which));
    curve.mean = rows_of(Role::mean, which).row(0)[0];
    curve.deviation = rows_of(Role::standard_deviation, which).row(0)[0];
    curve.unusual_second = points_of(rows_of(Role::unusual_second_derivatives, which));
    curve.unusual_values = points_of(rows_of(Role::values_at_unusual_points, which));
  };
  // The curves are large and apart: one thread each.
  flow::parallel_for_passing_failures(2, 2, [&](int ratio) {
    if (ratio)
      fill(flow::Curve::ratio, deck.ratio_points, deck.ratio_factor, run.ratio);
    else
      fill(flow::Curve::area, deck.area_points, deck.area_factor, run.area);
  });
  run.program = program;
  run.title = deck.title;
  return {};
}

Status parse_unified(Program program, std::string_view text, const std::string& file, Run& run) {
  if (text.empty()) return {file + ": empty: the run that wrote it did not finish"};
  const std::span<const Section> table = program->format->unified_sections;
  std::vector<ParsedSection> parsed;
  if (Status s = read_sections(table, text, file, parsed); !s) return s;
  const std::size_t normalized = index_of(table, Role::normalized_values, flow::Curve::both);
  const std::size_t tt = index_of(table, Role::tt_section_values, flow::Curve::both);
  if (Status s = expect_rows(file, table[tt], parsed[tt], 1, "the TT section values"); !s) return s;
  run.unified.clear();
  const ParsedSection& rows = parsed[normalized];
  for (std::size_t r = 0; r < rows.count; ++r)
    run.unified.push_back({rows.row(r)[0], rows.row(r)[1], rows.row(r)[2]});
  run.tt_position = parsed[tt].row(0)[0];
  run.q1 = parsed[tt].row(0)[1];
  run.q2 = parsed[tt].row(0)[2];
  return {};
}

}  // namespace flowplot
