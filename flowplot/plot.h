// flowplot: draws the curves of one Tarnwick or Oxmere run (or several, for
// comparing designs) as one self-contained SVG picture.
//
// Stages, in the order the driver runs them:
//   find_run_files   which program ran in a folder, and its three file names
//   parse_*_deck     the deck's points, factors and first line
//   parse_report     the report's sections, checked against the deck
//   parse_unified    the unified data file and the TT section values
//   apply_results    the results file, when it is of the same run: the
//                    class of each unusual sample and the values as held
//   render_svg       the picture, with every curve thinned by thin_line
//                    (render_html, render_png: the same picture as a page
//                    or as pixels)
//   check_target     the picture never overwrites a file it is drawn from
//   write_replacing  the file, written beside its target and renamed
// Every fallible stage returns a Status whose message names the file and the
// line or section; the driver prints it as one line and ends with status 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/finding_class.h"
#include "common/program.h"

namespace flowplot {

namespace fs = std::filesystem;
using flow::FindingClass;

inline constexpr int kFailureStatus = 2;

// Empty message: success.
struct Status {
  std::string message;
  explicit operator bool() const { return message.empty(); }
};

// A program is its descriptor (common/program.h): its files, facts and deck
// reader; programs/registry.h lists them.
using Program = const flow::ProgramInfo*;

struct Point {
  double theta;
  double value;
};

// The three files of one program.
// The run's files by their names in its folder; the results file (--json)
// may be missing: the picture is drawn without it.
using FileNames = flow::FileNames;
FileNames file_names(Program program);
const char* program_name(Program program);

struct RunFiles {
  Program program;
  fs::path deck, report, unified;
  fs::path results;  // where the results file would be; it need not exist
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

// Reads a deck with the program's own reader, so that every deck the
// program reads is read alike; a deck it refuses gives one line naming
// `file` with the program's own words.
Status parse_deck(Program program, std::string_view text, const std::string& file, Deck& deck);

// What an unusual sample is taken to be.  Every sample is a finding until
// something tells it apart.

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
  std::vector<FindingClass>
      unusual_kinds;  // per unusual sample, from the results file; a sample past
                      // its end (or with no results file, every one) is a finding
  // From the results file: the ranges of flagged samples with consecutive
  // sample indices, and the stations whose value stands off the curve
  // fitted through their neighbours, most suspect first.  Empty without it.
  struct HeldRange {
    double first, last;
    std::size_t samples;
  };
  std::vector<HeldRange> ranges;
  struct Suspect {
    std::size_t station;
    double theta, value, fair;
  };
  std::vector<Suspect> suspects;
  FindingClass kind_of(std::size_t unusual) const {
    return unusual < unusual_kinds.size() ? unusual_kinds[unusual] : FindingClass::finding;
  }
};

struct UnifiedRow {
  double theta;
  double area;   // Area / Q1
  double ratio;  // A/R / Q2
};

struct Run {
  Program program = nullptr;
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

// Takes from a run's results file what the report does not show: the class
// of each unusual sample, and the values the program held where the report
// gives six decimals (mean, standard deviation, unusual samples, Q1, Q2,
// the unified quotients and, after --json=full, every sample and second
// derivative).  Only a results file of a complete run that agrees with the
// deck, the report and the unified data file already read into run is
// used; otherwise run is left as it was and the message says why.
Status apply_results(Program program, std::string_view text, const std::string& file,
                     const Deck& deck, Run& run);

// The most bytes a results file of the deck can hold.
std::uintmax_t results_bound(const Deck& deck);

// Everything of the run in a folder, or the first problem found.  A
// results file beside the report is drawn from when it belongs to the same
// run; when it is there but cannot be used, `note` (if given) says why and
// the run is what the report and the unified data file give.
Status load_run(const fs::path& folder, Run& run, std::string* note = nullptr);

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

// The same picture in one self-contained HTML page whose script zooms and
// pans along theta, reads values off the curves, hides runs and lists the
// unusual ranges.
std::string render_html(std::span<const Run> runs);

// Whether this build can draw PNG files.
bool png_available();
// The picture svg (as render_svg gives it) as PNG bytes.
Status render_png(const std::string& svg, std::string& png);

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
// FILE's extension chooses the format: .html a page, .png pixels, else SVG.
int run_command_line(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace flowplot
