// The output format tables against what the analysers really write: each
// example deck is run in a scratch folder, and its report and unified data
// file must be exactly the format's sections, in order, header by header,
// with rows of the format's column count between them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_format.h"
#include "e2e_support.h"
#include "oxmere/format.h"
#include "tarnwick/format.h"

namespace {

using namespace flowplot_test;
using flow::Curve;
using flow::Role;

// A row: exactly `columns` numbers separated by blanks.
bool is_row(std::string_view line, std::size_t columns) {
  std::istringstream words{std::string(line)};
  std::string word;
  std::size_t count = 0;
  while (words >> word) {
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0') return false;
    ++count;
  }
  return count == columns;
}

// Walks `text` as the sequence `sections` and returns the row count of each;
// a failure names the first place where the file and the table part.
std::vector<std::size_t> walk(const std::string& text, std::span<const flow::Section> sections) {
  std::vector<std::size_t> rows(sections.size(), 0);
  std::size_t at = 0;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const flow::Section& section = sections[k];
    const std::string_view header = section.header;
    const std::string_view next = k + 1 < sections.size() ? sections[k + 1].header : "";
    const std::string_view rest = std::string_view(text).substr(at);
    if (!rest.starts_with(header)) {
      ADD_FAILURE() << "section \"" << section.name << "\" not at byte " << at << ", found \""
                    << rest.substr(0, 60) << "\"";
      return rows;
    }
    at += header.size();
    auto at_next = [&] {
      return at == text.size() ||
             (!next.empty() && std::string_view(text).substr(at).starts_with(next));
    };
    if (section.one_value) {
      // One number, then straight on to the next header.
      const std::size_t end = std::min(text.find('\n', at), text.size());
      EXPECT_TRUE(is_row(std::string_view(text).substr(at, end - at), 1)) << section.name;
      at = end;
      rows[k] = 1;
      if (!at_next()) {
        ADD_FAILURE() << "section \"" << section.name << "\" is followed by \""
                      << text.substr(at, 60) << "\"";
        return rows;
      }
      continue;
    }
    while (!at_next()) {
      const std::size_t end = text.find('\n', at);
      const std::string_view line =
          std::string_view(text).substr(at, end == std::string::npos ? end : end - at);
      if (end == std::string::npos || !is_row(line, section.columns)) {
        ADD_FAILURE() << "section \"" << section.name << "\": not a row of " << section.columns
                      << " at byte " << at << ": \"" << line.substr(0, 60) << "\"";
        return rows;
      }
      at = end + 1;
      ++rows[k];
    }
  }
  EXPECT_EQ(at, text.size()) << "after the last section: \"" << text.substr(at, 60) << "\"";
  return rows;
}

std::size_t rows_of(const std::vector<std::size_t>& rows, std::span<const flow::Section> sections,
                    Role role, Curve curve) {
  for (std::size_t k = 0; k < sections.size(); ++k)
    if (sections[k].role == role && sections[k].curve == curve) return rows[k];
  ADD_FAILURE() << "no section of role " << int(role);
  return 0;
}

TEST(OutputFormats, ExampleRunsWriteExactlyTheFormatsSections) {
  struct Case {
    const char* example;  // folder under examples/
    const flow_test::Program* program;
    const flow::OutputFormat* format;
    int status;           // of a complete run: Tarnwick 0, Oxmere 1
    std::size_t points;   // per curve, read off the deck
    std::size_t samples;  // 11 (points - 1) + 1, the end row included
  } cases[] = {
      {"tarnwick", &kTarnwickProgram, &tarnwick::kFormat, 0, 37, 397},
      {"guide-tarnwick", &kTarnwickProgram, &tarnwick::kFormat, 0, 13, 133},
      {"oxmere", &kOxmereProgram, &oxmere::kFormat, 1, 37, 397},
      {"oxmere-7", &kOxmereProgram, &oxmere::kFormat, 1, 8, 78},
      {"guide-oxmere", &kOxmereProgram, &oxmere::kFormat, 1, 13, 133},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    // The file names the programs really use.
    EXPECT_EQ(std::string(c.format->deck), c.program->deck);
    EXPECT_EQ(std::string(c.format->report), c.program->report);
    EXPECT_EQ(std::string(c.format->unified), c.program->unified);

    const fs::path dir = flow_test::scratch_dir(c.example);
    fs::copy_file(fs::path(EXAMPLES_DIR) / c.example / c.program->deck, dir / c.program->deck);
    const flow_test::Outcome run = flow_test::run_in(*c.program, dir);
    ASSERT_EQ(run.status, c.status) << run.out;

    const std::span<const flow::Section> report = c.format->report_sections;
    const std::vector<std::size_t> rows = walk(run.report, report);
    walk(run.unified, c.format->unified_sections);

    ASSERT_EQ(std::size_t(c.format->samples_per_interval) * (c.points - 1) + 1, c.samples);
    for (Curve curve : {Curve::area, Curve::ratio}) {
      EXPECT_EQ(rows_of(rows, report, Role::samples, curve), c.samples);
      EXPECT_EQ(rows_of(rows, report, Role::second_derivatives, curve), c.samples);
      EXPECT_EQ(rows_of(rows, report, Role::values_at_unusual_points, curve),
                rows_of(rows, report, Role::unusual_second_derivatives, curve));
      for (Role at_points : {Role::control_points, Role::knot_second_derivatives,
                             Role::second_derivatives_at_control_points})
        if (flow::has_section(*c.format, at_points, curve)) {
          EXPECT_EQ(rows_of(rows, report, at_points, curve), c.points) << int(at_points);
        }
    }
    if (flow::has_section(*c.format, Role::curvature, Curve::area)) {
      EXPECT_EQ(rows_of(rows, report, Role::curvature, Curve::area), c.samples);
    }
  }
}

}  // namespace
