// flowplot: draws the curves of one Tarnwick or Oxmere run (or several, for
// comparing designs) as one self-contained SVG picture.
//
// Stages, in the order the driver runs them:
//   find_run_files   which program ran in a folder, and its three file names
//   parse_*_deck     the deck's points, factors and first line
//   parse_report     the report's sections, checked against the deck
//   parse_unified    the unified data file and the TT section values
//   render_svg       the picture, with every curve thinned by thin_line
//   check_target     the picture never overwrites a file it is drawn from
//   write_replacing  the file, written beside its target and renamed
// Every fallible stage returns a Status whose message names the file and the
// line or section; the driver prints it as one line and ends with status 2.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flowplot {

namespace fs = std::filesystem;

inline constexpr int kFailureStatus = 2;

// Empty message: success.
struct Status {
  std::string message;
  explicit operator bool() const { return message.empty(); }
};

enum class Program { tarnwick, oxmere };

struct Point {
  double theta;
  double value;
};

// The three files of one program.
struct FileNames {
  const char* deck;
  const char* report;
  const char* unified;
};
FileNames file_names(Program program);
const char* program_name(Program program);

struct RunFiles {
  Program program;
  fs::path deck, report, unified;
};

// Finds which program's files a folder holds; an error when it holds none,
// both programs' files, or only some of one program's.
Status find_run_files(const fs::path& folder, RunFiles& files);

// What flowplot takes from a deck.  Oxmere's control thetas are implicit:
// i x (360 div intervals).
struct Deck {
  std::string title;  // the first line, without its line end
  std::vector<Point> area_points;
  std::vector<Point> ratio_points;
  double area_factor = 0;
  double ratio_factor = 0;
  double tt_position = 0;
};

Status parse_tarnwick_deck(std::string_view text, const std::string& file, Deck& deck);
Status parse_oxmere_deck(std::string_view text, const std::string& file, Deck& deck);

// One curve as the report gives it.
struct Curve {
  std::vector<Point> points;          // the deck's stations or control points
  double factor = 0;                  // deviation factor, from the deck
  std::vector<Point> samples;         // the sampled curve, end row included
  std::vector<Point> second;          // second derivative at each sample
  double mean = 0;                    // of the second derivatives
  double deviation = 0;               // their standard deviation
  std::vector<Point> unusual_second;  // unusual samples: theta, second derivative
  std::vector<Point> unusual_values;  // unusual samples: theta, curve value
};

struct UnifiedRow {
  double theta;
  double area;   // Area / Q1
  double ratio;  // A/R / Q2
};

struct Run {
  Program program = Program::tarnwick;
  std::string title;
  Curve area, ratio;
  std::vector<UnifiedRow> unified;
  double tt_position = 0, q1 = 0, q2 = 0;
};

// Reads the report into run.area and run.ratio; the deck gives the counts
// every sampled section must have, its points and factors.
Status parse_report(Program program, std::string_view text, const std::string& file,
                    const Deck& deck, Run& run);
// Reads the unified data file into run.unified, tt_position, q1 and q2.
Status parse_unified(Program program, std::string_view text, const std::string& file, Run& run);

// Everything of the run in a folder, or the first problem found.
Status load_run(const fs::path& folder, Run& run);

// Thins a line to one drawing column per `theta_per_column` degrees
// (columns counted from theta `theta_origin`): of each stretch of
// consecutive points in one column it keeps the first, the last, the lowest
// and the highest, in their order.  The first and last points and every
// column's extremes survive; a line of any length keeps at most four points
// per column it crosses.
std::vector<Point> thin_line(std::span<const Point> line, double theta_origin,
                             double theta_per_column);

// Replaces characters that XML does not allow (control characters, broken
// UTF-8) and escapes the markup characters.
std::string xml_text(std::string_view text);

// The whole picture of one or several runs.
std::string render_svg(std::span<const Run> runs);

// Writes bytes to path.  A path that names a device, a FIFO or a terminal
// (also through a link, as /dev/stdout) is written in place; otherwise a new
// file is made exclusively in the folder of the file the path leads to,
// flushed to the disk and renamed over it when complete; on failure no file
// is left behind.
Status write_replacing(const fs::path& path, const std::string& bytes);

// Refuses a picture path that is one of the files of the runs in `folders`
// (by identity: also through a link or under another name).
Status check_target(const fs::path& path, std::span<const fs::path> folders);

// The command line: flowplot FOLDER... [-o FILE] | --help | --version.
int run_command_line(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace flowplot
