// The command line of both programs on the real binaries, each test run for
// Tarnwick and for Oxmere: help and version, runs in several folders in one
// call, the summary of a complete run, and usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_run.h"
#include "wave_deck.h"

namespace {

using namespace flow_test;

// Unusual samples of a curve: theta as the report lists it, sample index
// worked out from the theta.
struct Unusual {
  std::vector<double> thetas;
  std::vector<long> samples;
};

// What the tests need to know of one program.
struct Cli {
  const char* name;
  Program files;
  int complete;               // exit status of a complete run
  int error;                  // exit status of a run that ended with an error
  std::string example;        // a deck with unusual samples in several ranges
  std::string other;          // a second good deck
  std::string plain;          // a deck whose summary follows by hand
  std::string plain_summary;  // that summary; %s: the folder prefix of both paths
  std::string broken;         // a deck that ends the run with an error
  // The unusual samples of each curve as the report lists them.
  void (*unusual)(const std::string& report, Unusual* area, Unusual* ratio);
  // The note a complete run of `plain` and of `other` ends with on standard
  // error, after "<program or folder>: note: " ("" for none).
  std::string plain_note;
  std::string other_note;
  // The end zones of the example's and the other deck's curves (both curves
  // alike): an unusual sample at or below the first or at or above the
  // second theta is an end effect.
  std::pair<double, double> example_ends;
  std::pair<double, double> other_ends;
};

void PrintTo(const Cli& cli, std::ostream* os) { *os << cli.name; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char ch : text) {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The first numbers of the rows after the `occurrence`th line `header` (past
// a "Theta\t\tA" line): every following line that holds two numbers.
std::vector<double> section(const std::string& report, const std::string& header,
                            int occurrence = 1) {
  const std::vector<std::string> lines = lines_of(report);
  std::size_t i = 0;
  for (int seen = 0; i < lines.size(); ++i) {
    if (lines[i] == header && ++seen == occurrence) break;
  }
  std::vector<double> first;
  for (++i; i < lines.size(); ++i) {
    if (lines[i] == "Theta\t\tA") continue;
    double a = 0, b = 0;
    if (std::sscanf(lines[i].c_str(), "%lf %lf", &a, &b) != 2) break;
    first.push_back(a);
  }
  return first;
}

// Tarnwick: the c + 1 rows of a second-derivative section give c; sample k
// lies at k 360 / c, except the last, c - 1, which the table puts at 360.
Unusual tarnwick_curve(const std::string& report, const char* unusual_header,
                       const char* d2_header) {
  Unusual unusual;
  unusual.thetas = section(report, unusual_header);
  const long c = long(section(report, d2_header).size()) - 1;
  for (double theta : unusual.thetas) {
    unusual.samples.push_back(theta == 360.0 ? c - 1 : std::lround(theta * double(c) / 360.0));
  }
  return unusual;
}

void tarnwick_unusual(const std::string& report, Unusual* area, Unusual* ratio) {
  *area = tarnwick_curve(report, "Unusual Derivative points", "d2x By Analytical method:");
  *ratio = tarnwick_curve(report, "Unusual Derivative points for A_overR",
                          "d2x By Analytical method for A_overR:");
}

// Oxmere: samples lie evenly spaced from theta 0, at the spacing of the
// first two data points.
Unusual oxmere_curve(const std::string& report, int occurrence, const char* samples_header) {
  Unusual unusual;
  unusual.thetas = section(report, "Unusual Derivative points", occurrence);
  const std::vector<double> samples = section(report, samples_header);
  const double step = samples.at(1) - samples.at(0);
  for (double theta : unusual.thetas) unusual.samples.push_back(std::lround(theta / step));
  return unusual;
}

void oxmere_unusual(const std::string& report, Unusual* area, Unusual* ratio) {
  *area = oxmere_curve(report, 1, "Data Points are:");
  *ratio = oxmere_curve(report, 2, "Data Points of A/ R are:");
}

// Straight Area line 0 -> 180, constant A/R 2, TT at 360: Q1 and Q2 are the
// last values, every second derivative is 0, so no sample is unusual.
const char* const kTarnwickPlainSummary =
    "Report: %sArea_A_overR_Tarnwickflow.dat\n"
    "Unified data: %sUnifiedData_Tarnwickflow.dat\n"
    "TT position 360.000000: Q1 = 180.000000, Q2 = 2.000000\n"
    "Area: no unusual samples\n"
    "A/R: no unusual samples\n";

// Constant curves (Area 5 over 7 intervals, A/R 2 over 1), TT at 360: Q1 = 5,
// Q2 = 2, no unusual samples; the Area's control thetas are 0, 51, ..., 357,
// so Q1 is the curve's last point, at 360 / 360 x 357 = 357.
const char* const kOxmerePlainDeck =
    "title one\ntitle two\ntitle three\n7\n5 5 5 5 5 5 5 5\n"
    "A/R control values\n1\n2 2\n"
    "Area deviation factor\n1.5\nA/R deviation factor\n1.5\n"
    "TT section position\n360\n";
const char* const kOxmerePlainSummary =
    "Report: %sArea_A_overR_Oxmereflow.dat\n"
    "Unified data: %sUnifiedData_Oxmereflow.dat\n"
    "TT position 360.000000: Q1 = 5.000000 (taken at theta 357.000000), Q2 = 2.000000\n"
    "Area: no unusual samples\n"
    "Area: 7 intervals, control thetas every 51 degrees, the last at 357\n"
    "A/R: no unusual samples\n";

const char* const kBrokenDeck = "three\ntitle\nlines\n";  // the first count is missing

std::vector<Cli> programs() {
  return {
      Cli{"Tarnwick",
          {TARNWICK_BINARY, "InputForTarnwickflow.dat", "Area_A_overR_Tarnwickflow.dat",
           "UnifiedData_Tarnwickflow.dat"},
          0,
          1,
          read_file(TARNWICK_EXAMPLE),
          read_file(TARNWICK_KNOT_DECK),
          read_file(TARNWICK_LINE_DECK),
          kTarnwickPlainSummary,
          kBrokenDeck,
          tarnwick_unusual,
          // No notes; the natural ends reach two intervals in: knots every
          // 10 degrees put them at 20 and 340; three knots make every sample
          // an end sample.
          "",
          "",
          {20.0, 340.0},
          {360.0, 0.0}},
      Cli{"Oxmere",
          {OXMERE_BINARY, "InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat",
           "UnifiedData_Oxmereflow.dat"},
          1,
          2,
          read_file(OXMERE_EXAMPLE),
          read_file(OXMERE_EXAMPLE_7),
          kOxmerePlainDeck,
          kOxmerePlainSummary,
          kBrokenDeck,
          oxmere_unusual,
          // 360 div 7 = 51, so the last of the 8 control thetas is 357; the
          // example has 36 intervals (10 degrees each).  Only the first
          // sample (theta 0) and the end record (360) are end samples.
          "Area: 7 intervals, control thetas every 51 degrees, the last at 357",
          "Area: 7 intervals, control thetas every 51 degrees, the last at 357; "
          "A/R: 7 intervals, control thetas every 51 degrees, the last at 357",
          {0.0, 360.0},
          {0.0, 360.0}},
  };
}

class CommandLine : public ::testing::TestWithParam<Cli> {
 protected:
  const Cli& cli() const { return GetParam(); }
  Command run(const fs::path& dir, const std::vector<std::string>& args,
              ErrorStream stream = ErrorStream::Pipe) const {
    return run_command(cli().files.binary, dir, args, stream);
  }
  // A folder `name` under `parent` holding `deck` as the program's deck.
  fs::path folder(const fs::path& parent, const std::string& name, const std::string& deck) const {
    fs::create_directories(parent / name);
    write_file(parent / name / cli().files.deck, deck);
    return parent / name;
  }
  std::string plain_summary(const std::string& prefix) const {
    char text[1024];
    std::snprintf(text, sizeof text, cli().plain_summary.c_str(), prefix.c_str(), prefix.c_str());
    return text;
  }
  // The note line led by `lead` for a complete run of a deck whose note is
  // `note` ("" for no line).
  static std::string note_line(const std::string& lead, const std::string& note) {
    return note.empty() ? "" : lead + ": note: " + note + "\n";
  }
  std::string usage_line(const std::string& what) const {
    return std::string(cli().name) + ": " + what + " (see " + cli().name + " --help)\n";
  }
};

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return std::string(info.param.name); });

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

// ---------------------------------------------------------------------------
// Help and version

TEST_P(CommandLine, HelpAndVersionPrintOnStandardOutputAndOpenNothing) {
  const std::string usage = std::string("Usage: ") + cli().name + " [OPTION]... [FOLDER]...\n";
  const std::string version = std::string(cli().name) + " (FlowPassageAnalysers) 1.1.0\n";
  struct Case {
    std::vector<std::string> args;
    std::string starts;
  };
  const Case cases[] = {
      {{"--help"}, usage},
      {{"-h"}, usage},
      {{"--summary", "-j", "2", "--help"}, usage},
      {{"no-such-folder", "--help"}, usage},  // the options are read before any folder
      {{"--version"}, version},
      {{"--quiet", "--version", "--help"}, version},  // the first of the two wins
  };
  const fs::path dir = scratch_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Command r = run(dir, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, c.starts.size()), c.starts);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(dir));
  }
  EXPECT_EQ(run(dir, {"--version"}).out, version);
}

TEST_P(CommandLine, HelpNamesTheFilesTheOptionsAndTheStatuses) {
  const std::string help = run(scratch_dir(), {"--help"}).out;
  for (const char* text : {cli().files.deck, cli().files.report, cli().files.unified}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  for (const char* option :
       {"-j, --jobs=N", "--summary", "--quiet", "-h, --help", "--version", "  --  "}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  for (int status : {cli().complete, cli().error, 2}) {
    EXPECT_NE(help.find("  " + std::to_string(status) + "  "), std::string::npos) << status;
  }
}

TEST_P(CommandLine, HelpInAFolderWithEarlierOutputsLeavesThemUntouched) {
  const fs::path dir = scratch_dir();
  write_file(dir / cli().files.deck, cli().example);
  write_file(dir / cli().files.report, "an earlier report\n");
  write_file(dir / cli().files.unified, "earlier unified data\n");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const char* name : {cli().files.deck, cli().files.report, cli().files.unified}) {
    fs::last_write_time(dir / name, old);
  }
  const std::string before = listing(dir);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--version"}, {"-j", "3", "-h"}}) {
    SCOPED_TRACE(joined(args));
    EXPECT_EQ(run(dir, args).status, 0);
    EXPECT_EQ(listing(dir), before);
    for (const char* name : {cli().files.deck, cli().files.report, cli().files.unified}) {
      EXPECT_EQ(fs::last_write_time(dir / name), old) << name;
    }
  }
}

// ---------------------------------------------------------------------------
// Folder runs

struct Single {
  Command run;
  std::string report, unified;
};

TEST_P(CommandLine, ThreeFoldersInOneCallGiveTheBytesOfThreeSingleRuns) {
  const std::vector<std::string> names = {"example", "broken", "other"};
  const std::vector<std::string> decks = {cli().example, cli().broken, cli().other};
  std::vector<Single> singles;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path dir = folder(scratch_dir("single"), names[i], decks[i]);
    Single single;
    single.run = run(dir, {});
    single.report = read_file(dir / cli().files.report);
    single.unified = read_file(dir / cli().files.unified);
    singles.push_back(single);
  }
  ASSERT_EQ(singles[0].run.status, cli().complete);
  ASSERT_EQ(singles[1].run.status, cli().error);
  ASSERT_EQ(singles[2].run.status, cli().complete);
  ASSERT_NE(singles[1].run.out, "");

  // Each folder's messages, led by its name, as one block.
  std::vector<std::string> blocks;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& out = singles[i].run.out;
    if (out.empty()) continue;
    blocks.push_back(names[i] + ":\n" + out + (out.back() == '\n' ? "" : "\n"));
  }
  const std::string status_lines = "example: complete\nbroken: error (status " +
                                   std::to_string(cli().error) + ")\nother: complete\n";

  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"-j", "1"}, {"-j2"}, {"--jobs=3"}, {"--jobs", "16"}};
  for (std::size_t k = 0; k < option_sets.size(); ++k) {
    SCOPED_TRACE(joined(option_sets[k]));
    const fs::path parent = scratch_dir("folders" + std::to_string(k));
    for (std::size_t i = 0; i < names.size(); ++i) folder(parent, names[i], decks[i]);
    std::vector<std::string> args = option_sets[k];
    args.insert(args.end(), names.begin(), names.end());
    const Command r = run(parent, args);
    EXPECT_EQ(r.status, cli().error);
    EXPECT_EQ(r.err, note_line("other", cli().other_note) + status_lines);
    std::size_t block_bytes = 0;
    for (const std::string& block : blocks) {
      EXPECT_NE(r.out.find(block), std::string::npos) << block;
      block_bytes += block.size();
    }
    EXPECT_EQ(r.out.size(), block_bytes) << r.out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(read_file(parent / names[i] / cli().files.report), singles[i].report);
      EXPECT_EQ(read_file(parent / names[i] / cli().files.unified), singles[i].unified);
    }
    // Nothing lands in the working directory itself.
    for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
      EXPECT_TRUE(entry.is_directory()) << entry.path();
    }
  }
}

TEST_P(CommandLine, EveryFolderCompleteGivesTheCompleteStatus) {
  const fs::path parent = scratch_dir();
  folder(parent, "a", cli().example);
  folder(parent, "b", cli().other);
  const Command r = run(parent, {"a", "b"});
  EXPECT_EQ(r.status, cli().complete);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, note_line("b", cli().other_note) + "a: complete\nb: complete\n");
}

TEST_P(CommandLine, DoubleDashEndsTheOptions) {
  const fs::path parent = scratch_dir();
  folder(parent, "-j", cli().plain);
  folder(parent, "--quiet", cli().plain);
  const Command r = run(parent, {"--", "-j", "--quiet"});
  EXPECT_EQ(r.status, cli().complete);
  EXPECT_EQ(r.err, note_line("-j", cli().plain_note) + note_line("--quiet", cli().plain_note) +
                       "-j: complete\n--quiet: complete\n");
  EXPECT_NE(read_file(parent / "-j" / cli().files.unified), "");
  EXPECT_NE(read_file(parent / "--quiet" / cli().files.unified), "");
}

// A lone "-" names a folder, as any argument that is not an option does
// (the deck is always read from a folder, never from standard input):
// alone, after options, before them and after "--".
TEST_P(CommandLine, ALoneDashIsAFolder) {
  const fs::path parent = scratch_dir();
  folder(parent, "-", cli().plain);
  const std::vector<std::vector<std::string>> calls = {
      {"-"}, {"-j", "1", "-"}, {"-", "--quiet"}, {"--", "-"}};
  for (const std::vector<std::string>& args : calls) {
    SCOPED_TRACE(joined(args));
    fs::remove(parent / "-" / cli().files.unified);
    const Command r = run(parent, args);
    EXPECT_EQ(r.status, cli().complete);
    EXPECT_EQ(r.out, "");
    const bool quiet = std::find(args.begin(), args.end(), "--quiet") != args.end();
    EXPECT_EQ(r.err, (quiet ? "" : note_line("-", cli().plain_note)) + "-: complete\n");
    EXPECT_NE(read_file(parent / "-" / cli().files.unified), "");
  }
}

// ---------------------------------------------------------------------------
// Summary

TEST_P(CommandLine, SummaryOnATerminalOrOnRequestNeverWhenQuiet) {
  const fs::path reference_dir = folder(scratch_dir(), "reference", cli().plain);
  const Command reference = run(reference_dir, {});
  ASSERT_EQ(reference.status, cli().complete);
  const std::string report = read_file(reference_dir / cli().files.report);
  const std::string unified = read_file(reference_dir / cli().files.unified);

  struct Case {
    std::vector<std::string> args;
    ErrorStream stream;
    bool summary;
  };
  const Case cases[] = {
      {{}, ErrorStream::Pipe, false},
      {{}, ErrorStream::Terminal, true},
      {{"--summary"}, ErrorStream::Pipe, true},
      {{"--summary"}, ErrorStream::Terminal, true},
      {{"--quiet"}, ErrorStream::Terminal, false},
      {{"--summary", "--quiet"}, ErrorStream::Pipe, false},
      {{"--quiet", "--summary"}, ErrorStream::Terminal, false},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(joined(c.args) + (c.stream == ErrorStream::Terminal ? " (terminal)" : " (pipe)"));
    const fs::path dir = folder(scratch_dir(), "run" + std::to_string(k), cli().plain);
    const Command r = run(dir, c.args, c.stream);
    EXPECT_EQ(r.status, cli().complete);
    EXPECT_EQ(r.out, reference.out);
    const bool quiet = std::find(c.args.begin(), c.args.end(), "--quiet") != c.args.end();
    EXPECT_EQ(r.err, c.summary ? plain_summary("")
                     : quiet   ? ""
                               : note_line(cli().name, cli().plain_note));
    EXPECT_EQ(read_file(dir / cli().files.report), report);
    EXPECT_EQ(read_file(dir / cli().files.unified), unified);
  }
}

TEST_P(CommandLine, FolderSummariesComeWithTheirFolderAndOnlyForCompleteRuns) {
  const fs::path parent = scratch_dir();
  folder(parent, "plain", cli().plain);
  folder(parent, "broken", cli().broken);
  const std::string error_line = "broken: error (status " + std::to_string(cli().error) + ")\n";
  const std::string summary = "plain:\n" + plain_summary("plain/");
  for (ErrorStream stream : {ErrorStream::Pipe, ErrorStream::Terminal}) {
    const Command asked = run(parent, {"--summary", "plain", "broken"}, stream);
    EXPECT_EQ(asked.status, cli().error);
    EXPECT_EQ(asked.err, summary + "plain: complete\n" + error_line);
  }
  EXPECT_EQ(run(parent, {"plain", "broken"}, ErrorStream::Terminal).err,
            summary + "plain: complete\n" + error_line);
  EXPECT_EQ(run(parent, {"--quiet", "plain", "broken"}, ErrorStream::Terminal).err,
            "plain: complete\n" + error_line);
  EXPECT_EQ(run(parent, {"plain", "broken"}).err,
            note_line("plain", cli().plain_note) + "plain: complete\n" + error_line);
}

// The summary line of a curve from its unusual samples as the report lists
// them: those the results file calls rounding noise (`noise`, by sample) are
// noise, the others in the end zones `ends` end effects, the rest findings;
// consecutive findings make one range.
std::string expected_ranges(const char* curve, const Unusual& unusual,
                            std::pair<double, double> ends, const std::vector<bool>& noise,
                            int* range_count) {
  const std::vector<double>& thetas = unusual.thetas;
  *range_count = 0;
  if (thetas.empty()) return std::string(curve) + ": no unusual samples\n";
  std::vector<std::pair<double, double>> ranges;
  std::vector<int> sizes;
  int end_effects = 0, rounding_noise = 0;
  bool open = false;
  for (std::size_t i = 0; i < thetas.size(); ++i) {
    if (i < noise.size() && noise[i]) {
      ++rounding_noise;
      open = false;
      continue;
    }
    if (thetas[i] <= ends.first || thetas[i] >= ends.second) {
      ++end_effects;
      open = false;
      continue;
    }
    if (open && unusual.samples[i] == unusual.samples[i - 1] + 1) {
      ranges.back().second = thetas[i];
      ++sizes.back();
    } else {
      ranges.push_back({thetas[i], thetas[i]});
      sizes.push_back(1);
    }
    open = true;
  }
  *range_count = int(ranges.size());
  const std::size_t findings = thetas.size() - std::size_t(end_effects + rounding_noise);
  const bool others = end_effects + rounding_noise > 0;
  std::string text = std::string(curve) + ": " + std::to_string(thetas.size()) +
                     (thetas.size() == 1 ? " unusual sample" : " unusual samples");
  if (findings == 0) {
    text += ", no findings";
  } else {
    if (others) {
      text += ", " + std::to_string(findings) + (findings == 1 ? " finding" : " findings");
    }
    text +=
        " in " + std::to_string(ranges.size()) + (ranges.size() == 1 ? " range: " : " ranges: ");
  }
  char item[64];
  for (std::size_t i = 0; i < ranges.size() && i < 8; ++i) {
    if (sizes[i] == 1) {
      std::snprintf(item, sizeof item, "%.2f", ranges[i].first);
    } else {
      std::snprintf(item, sizeof item, "%.2f-%.2f", ranges[i].first, ranges[i].second);
    }
    text += (i > 0 ? ", " : "") + std::string(item);
  }
  if (ranges.size() > 8)
    text += " and " + std::to_string(ranges.size() - 8) + " more (see the report)";
  if (others) {
    text += "; " + std::to_string(rounding_noise) + " rounding noise, " +
            std::to_string(end_effects) + (end_effects == 1 ? " end effect" : " end effects");
  }
  return text + "\n";
}

TEST_P(CommandLine, SummaryGroupsTheReportsUnusualSamplesIntoRanges) {
  for (const std::string* deck : {&cli().example, &cli().other}) {
    const fs::path dir = scratch_dir(deck == &cli().example ? "example" : "other");
    write_file(dir / cli().files.deck, *deck);
    const Command r = run(dir, {"--summary", "--json"});
    ASSERT_EQ(r.status, cli().complete);
    Unusual area, ratio;
    cli().unusual(read_file(dir / cli().files.report), &area, &ratio);
    int area_ranges = 0, ratio_ranges = 0;
    const std::pair<double, double> ends =
        deck == &cli().example ? cli().example_ends : cli().other_ends;
    const nlohmann::json curves = nlohmann::json::parse(
        read_file(dir / (std::string("Results_") + cli().name + "flow.json")))["curves"];
    const auto noise = [&](const char* curve) {
      std::vector<bool> out;
      for (const auto& kind : curves[curve]["unusual"]["class"])
        out.push_back(kind == "rounding noise");
      return out;
    };
    EXPECT_NE(r.err.find(expected_ranges("Area", area, ends, noise("area"), &area_ranges)),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(expected_ranges("A/R", ratio, ends, noise("ratio"), &ratio_ranges)),
              std::string::npos)
        << r.err;
    if (deck == &cli().example) {  // the example decks flag samples on both curves
      EXPECT_GE(area_ranges, 1);
      EXPECT_GE(ratio_ranges, 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Usage errors

TEST_P(CommandLine, UsageErrorsNameTheArgumentAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string what;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option: --bogus"},
      {{"d", "-x"}, "unknown option: -x"},
      {{"--summary=yes", "d"}, "unknown option: --summary=yes"},
      {{"d", "-j"}, "option -j needs a number"},
      {{"d", "--jobs"}, "option --jobs needs a number"},
      {{"-j", "0", "d"}, "option -j needs a whole number of at least 1, not '0'"},
      {{"-j", "x", "d"}, "option -j needs a whole number of at least 1, not 'x'"},
      {{"-j", "2x", "d"}, "option -j needs a whole number of at least 1, not '2x'"},
      {{"-j-1", "d"}, "option -j needs a whole number of at least 1, not '-1'"},
      {{"--jobs=", "d"}, "option --jobs needs a whole number of at least 1, not ''"},
      {{"-j", "99999999999999999999", "d"},
       "option -j needs a whole number of at least 1, not '99999999999999999999'"},
      {{"nosuch"}, "no such folder: nosuch"},
      {{"d", "nosuch"}, "no such folder: nosuch"},
      {{"d", std::string("d/") + cli().files.deck},
       std::string("not a folder: d/") + cli().files.deck + " (each FOLDER holds a deck named " +
           cli().files.deck + ")"},
  };
  const fs::path parent = scratch_dir();
  folder(parent, "d", cli().example);
  const std::string before = listing(parent);
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Command r = run(parent, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage_line(c.what));
    EXPECT_EQ(listing(parent), before);
  }
}

// ---------------------------------------------------------------------------
// Exit-status conventions

// Each kind of end under the program's own statuses and under
// --exit-status=conventional: 0 complete, 1 deck or analysis error, 2 usage
// error or a failure of the system (here, no deck to open).
TEST_P(CommandLine, EachKindOfEndGivesItsStatusUnderBothConventions) {
  enum class Deck { plain, broken, none };
  struct Case {
    const char* what;
    Deck deck;
    std::vector<std::string> args;
    int own, conventional;
  };
  const Case cases[] = {
      {"complete", Deck::plain, {}, cli().complete, 0},
      {"deck error", Deck::broken, {}, cli().error, 1},
      {"no deck to open", Deck::none, {}, cli().error, 2},
      {"unknown option", Deck::plain, {"--bogus"}, 2, 2},
      {"wrong value, then the option", Deck::plain, {"-j", "x"}, 2, 2},
      {"no such folder", Deck::plain, {"nosuch"}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* convention : {"", "--exit-status=program", "--exit-status=conventional"}) {
      SCOPED_TRACE(convention);
      const fs::path dir = scratch_dir();
      if (c.deck != Deck::none)
        write_file(dir / cli().files.deck, c.deck == Deck::plain ? cli().plain : cli().broken);
      std::vector<std::string> args = c.args;
      if (*convention != '\0') args.push_back(convention);
      const bool conventional = std::string(convention) == "--exit-status=conventional";
      EXPECT_EQ(run(dir, args).status, conventional ? c.conventional : c.own);
    }
  }
  // The option takes one of its two names, in either form.
  const fs::path dir = scratch_dir();
  write_file(dir / cli().files.deck, cli().plain);
  EXPECT_EQ(run(dir, {"--exit-status", "conventional"}).status, 0);
  const Command wrong = run(dir, {"--exit-status=zero"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err,
            usage_line("option --exit-status needs program or conventional, not 'zero'"));
}

// Over several folders the call ends with the largest conventional status
// of its runs, each folder's line giving its own; the summary and the
// results file name the convention.
TEST_P(CommandLine, ConventionalStatusesOfAFolderCallAndWhereTheyAreNamed) {
  const fs::path parent = scratch_dir();
  folder(parent, "good", cli().plain);
  folder(parent, "broken", cli().broken);
  fs::create_directories(parent / "empty");  // no deck: a failure of the system
  struct Case {
    std::vector<std::string> folders;
    int own, conventional;
  };
  const Case cases[] = {
      {{"good", "good"}, cli().complete, 0},
      {{"good", "broken"}, cli().error, 1},
      {{"empty", "broken", "good"}, cli().error, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.folders));
    EXPECT_EQ(run(parent, c.folders).status, c.own);
    std::vector<std::string> args = {"--exit-status=conventional"};
    args.insert(args.end(), c.folders.begin(), c.folders.end());
    EXPECT_EQ(run(parent, args).status, c.conventional);
  }
  const Command lines = run(parent, {"--exit-status=conventional", "good", "broken", "empty"});
  const std::string status_lines =
      "good: complete\nbroken: error (status 1)\nempty: error (status 2)\n";
  ASSERT_GE(lines.err.size(), status_lines.size());
  EXPECT_EQ(lines.err.substr(lines.err.size() - status_lines.size()), status_lines);

  const std::string named =
      "Exit statuses: conventional (0 complete, 1 deck or analysis error, 2 usage or "
      "environment error)\n";
  const Command summary = run(parent, {"--summary", "--exit-status=conventional", "good"});
  EXPECT_NE(summary.err.find(named), std::string::npos) << summary.err;
  EXPECT_EQ(run(parent, {"--summary", "good"}).err.find("Exit statuses"), std::string::npos);

  // The results file: the status under the convention used, and its name.
  const std::string results = std::string(cli().name) == "Tarnwick" ? "Results_Tarnwickflow.json"
                                                                    : "Results_Oxmereflow.json";
  struct Written {
    const char* folder;
    std::vector<std::string> options;
    const char* status;
  };
  const Written written[] = {
      {"good",
       {"--exit-status=conventional"},
       "\"exit_status\": 0,\n  \"exit_statuses\": \"conventional\""},
      {"broken",
       {"--exit-status=conventional"},
       "\"exit_status\": 1,\n  \"exit_statuses\": \"conventional\""},
  };
  for (const Written& w : written) {
    SCOPED_TRACE(w.folder);
    std::vector<std::string> args = w.options;
    args.push_back("--json");
    args.push_back(w.folder);
    run(parent, args);
    EXPECT_NE(read_file(parent / w.folder / results).find(w.status), std::string::npos);
  }
  run(parent, {"--json", "good"});
  const std::string own =
      "\"exit_status\": " + std::to_string(cli().complete) + ",\n  \"exit_statuses\": \"program\"";
  EXPECT_NE(read_file(parent / "good" / results).find(own), std::string::npos);
}

// ---------------------------------------------------------------------------
// Threads

// A single folder's run splits the sampling passes, the rounding check and
// the suspect stations' fits of a long curve over its threads: nothing of
// that may show in the files it writes, the results file with every sample
// included.
TEST(TarnwickThreads, ALongCurveWritesTheSameFilesOnOneThreadAndOnMany) {
  // 14,000 stations: 153,989 samples, enough for every pass to run in parts.
  const fs::path dir = scratch_dir();
  write_file(dir / "InputForTarnwickflow.dat", tarnwick_wave_deck(14000));
  const char* const files[] = {"Area_A_overR_Tarnwickflow.dat", "UnifiedData_Tarnwickflow.dat",
                               "Results_Tarnwickflow.json"};
  std::vector<std::string> one_thread;
  for (const char* jobs : {"1", "2", "5", "16"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const Command r = run_command(TARNWICK_BINARY, dir, {"-j", jobs, "--json=full", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t i = 0; i < std::size(files); ++i) {
      const std::string bytes = read_file(dir / files[i]);
      if (one_thread.size() < std::size(files)) {
        ASSERT_FALSE(bytes.empty()) << files[i];
        one_thread.push_back(bytes);
      } else {
        EXPECT_TRUE(bytes == one_thread[i]) << files[i] << " differs from the one-thread run's";
      }
    }
  }
}

}  // namespace
