// The study features of both programs on the real binaries, each test run
// for Tarnwick and for Oxmere where both have the feature: deck values from
// the command line give the bytes of the deck with the values edited in,
// the study table's rows follow the folders' own summaries in the order the
// folders were given, the finding classes on decks whose classes follow by
// hand, and Oxmere's note on control thetas short of 360.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "program_run.h"
#include "typed_decks.h"

namespace {

using namespace flow_test;
using Json = nlohmann::json;

struct Tool {
  const char* name;
  Program files;
  const char* results;  // the results file
  int complete, error;
  std::string example;  // the shipped example deck
};

void PrintTo(const Tool& tool, std::ostream* os) { *os << tool.name; }

std::vector<Tool> tools() {
  return {
      Tool{"Tarnwick",
           {TARNWICK_BINARY, "InputForTarnwickflow.dat", "Area_A_overR_Tarnwickflow.dat",
            "UnifiedData_Tarnwickflow.dat"},
           "Results_Tarnwickflow.json",
           0,
           1,
           read_file(EXAMPLES "/tarnwick/InputForTarnwickflow.dat")},
      Tool{"Oxmere",
           {OXMERE_BINARY, "InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat",
            "UnifiedData_Oxmereflow.dat"},
           "Results_Oxmereflow.json",
           1,
           2,
           read_file(EXAMPLES "/oxmere/InputForOxmereflow.dat")},
  };
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Both example decks end with three label lines, each followed by its
// value: the Area factor, the A/R factor, the TT section position.  Empty
// texts keep the deck's value.
std::string edited(const std::string& deck, const std::string& area, const std::string& ratio,
                   const std::string& tt) {
  std::vector<std::string> lines = lines_of(deck);
  const std::size_t n = lines.size();
  if (!area.empty()) lines[n - 5] = area;
  if (!ratio.empty()) lines[n - 3] = ratio;
  if (!tt.empty()) lines[n - 1] = tt;
  return joined_lines(lines);
}

Json read_json(const fs::path& path) { return Json::parse(read_file(path)); }

class Study : public ::testing::TestWithParam<Tool> {
 protected:
  const Tool& tool() const { return GetParam(); }
  Command run(const fs::path& dir, const std::vector<std::string>& args) const {
    return run_command(tool().files.binary, dir, args);
  }
  fs::path folder(const fs::path& parent, const std::string& name, const std::string& deck) const {
    fs::create_directories(parent / name);
    write_file(parent / name / tool().files.deck, deck);
    return parent / name;
  }
};

INSTANTIATE_TEST_SUITE_P(Programs, Study, ::testing::ValuesIn(tools()),
                         [](const auto& info) { return std::string(info.param.name); });

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

// ---------------------------------------------------------------------------
// Deck values from the command line

TEST_P(Study, DeckValuesFromTheCommandLineGiveTheBytesOfTheEditedDeck) {
  struct Case {
    std::vector<std::string> args;
    std::string area, ratio, tt;  // the edited deck's lines ("" keeps the deck's)
    std::vector<std::string> given;
  };
  const Case cases[] = {
      {{"--area-factor", "1.0"}, "1.0", "", "", {"area_factor"}},
      {{"--ratio-factor=0.75"}, "", "0.75", "", {"ratio_factor"}},
      {{"--tt", "180"}, "", "", "180", {"tt_position"}},
      // Read as "%f" reads the deck: the same float from other digits.
      {{"--tt=2.7e2", "--area-factor", "+3"},
       "3",
       "",
       "270.0000001",
       {"area_factor", "tt_position"}},
      {{"--area-factor", "0.5", "--ratio-factor", "2", "--tt", "90.5"},
       "0.5",
       "2",
       "90.5",
       {"area_factor", "ratio_factor", "tt_position"}},
      // A factor of 0 flags every sample off the mean; a negative one
      // empties the band.
      {{"--area-factor", "0", "--ratio-factor", "-1"},
       "0",
       "-1",
       "",
       {"area_factor", "ratio_factor"}},
      // Past 360: the run ends with its error, as it would on the deck.
      {{"--tt", "400"}, "", "", "400", {"tt_position"}},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(joined(c.args));
    const fs::path parent = scratch_dir("case" + std::to_string(k));
    const fs::path deck_dir =
        folder(parent, "edited", edited(tool().example, c.area, c.ratio, c.tt));
    const fs::path given_dir = folder(parent, "given", tool().example);
    const Command from_deck = run(deck_dir, {"--quiet"});
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    args.push_back("--quiet");
    const Command from_line = run(given_dir, args);
    EXPECT_EQ(from_line.status, from_deck.status);
    EXPECT_EQ(from_line.out, from_deck.out);
    EXPECT_EQ(read_file(given_dir / tool().files.report),
              read_file(deck_dir / tool().files.report));
    EXPECT_EQ(read_file(given_dir / tool().files.unified),
              read_file(deck_dir / tool().files.unified));
    const Json results = read_json(given_dir / tool().results);
    ASSERT_TRUE(results["inputs"].is_object());
    EXPECT_EQ(results["inputs"]["from_command_line"], Json(c.given));
    EXPECT_EQ(results["inputs"]["deck_values"].size(), c.given.size());
  }
  // The deck's own values, as the example gives them.
  const fs::path dir = folder(scratch_dir("named"), "given", tool().example);
  ASSERT_EQ(run(dir, {"--json", "--quiet", "--area-factor", "0.5", "--tt", "90"}).status,
            tool().complete);
  const Json inputs = read_json(dir / tool().results)["inputs"];
  EXPECT_EQ(inputs["area_factor"], 0.5);
  EXPECT_EQ(inputs["tt_position"], 90.0);
  EXPECT_EQ(inputs["deck_values"]["area_factor"],
            std::string(tool().name) == "Tarnwick" ? 2.5 : 1.5);
  EXPECT_EQ(inputs["deck_values"]["tt_position"],
            std::string(tool().name) == "Tarnwick" ? 350.0 : 270.0);
}

TEST_P(Study, ABadValueIsAUsageErrorAndOpensNothing) {
  const std::string name = tool().name;
  struct Case {
    std::vector<std::string> args;
    std::string what;
  };
  const Case cases[] = {
      {{"--area-factor", "x", "d"}, "option --area-factor needs a finite number, not 'x'"},
      {{"--ratio-factor=1,5", "d"}, "option --ratio-factor needs a finite number, not '1,5'"},
      {{"--tt", "nan", "d"}, "option --tt needs a finite number, not 'nan'"},
      {{"--tt=1e39", "d"}, "option --tt needs a finite number, not '1e39'"},  // beyond a float
      {{"--tt", " 90", "d"}, "option --tt needs a finite number, not ' 90'"},
      {{"--area-factor=", "d"}, "option --area-factor needs a finite number, not ''"},
      {{"d", "--tt"}, "option --tt needs a theta"},
      {{"d", "--ratio-factor"}, "option --ratio-factor needs a number"},
      {{"d", "--table"}, "option --table needs a file name"},
      {{"--table", "d", "d"}, "option --table needs a file, not the folder d"},
      {{"--table", "nowhere/t.csv", "d"}, "no such folder for the table: nowhere"},
      {{"--json=all", "d"}, "unknown option: --json=all"},
  };
  const fs::path parent = scratch_dir();
  folder(parent, "d", tool().example);
  const std::string before = listing(parent);
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Command r = run(parent, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, name + ": " + c.what + " (see " + name + " --help)\n");
    EXPECT_EQ(listing(parent), before);
  }
}

// ---------------------------------------------------------------------------
// The results file beside the other outputs

// A run that put its outputs in place replaces the results file with them:
// after a deck error it says so.  A run that the environment stopped (here:
// no deck) leaves every earlier output as it was, the results file with them.
TEST_P(Study, TheResultsFileFollowsTheOtherOutputs) {
  const fs::path parent = scratch_dir();
  const fs::path dir = folder(parent, "d", tool().example);
  ASSERT_EQ(run(parent, {"--json", "d"}).status, tool().complete);
  fs::remove(dir / tool().files.deck);
  const std::string before = listing(dir);  // the three outputs, byte for byte
  EXPECT_EQ(Json::parse(read_file(dir / tool().results))["status"], "complete");
  EXPECT_EQ(read_json(dir / tool().results)["status"], "complete");

  const Command missing = run(parent, {"--json", "d"});
  EXPECT_EQ(missing.status, tool().error);
  EXPECT_EQ(listing(dir), before);

  write_file(dir / tool().files.deck, "a deck of one line\n");
  const Command broken = run(parent, {"--json", "d"});
  EXPECT_EQ(broken.status, tool().error);
  const Json results = read_json(dir / tool().results);
  EXPECT_NE(results["status"], "complete");
  ASSERT_FALSE(results["messages"].empty());
  EXPECT_EQ(read_file(dir / tool().files.unified), "");
}

// A title is written as UTF-8: each byte of it that is not (a byte no
// sequence starts with, a continuation byte on its own, a lead byte that no
// continuation follows) becomes U+FFFD, one for each, so that the title
// keeps its length in characters and nothing is silently dropped; valid
// sequences stay as they are.  In the results file and the JSON Lines table.
TEST_P(Study, TitleBytesThatAreNotUtf8AreEachReplaced) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string title, written;
  };
  const Case cases[] = {
      {"Casing \xff\xfe B-7", "Casing " + fffd + fffd + " B-7"},
      {"cut \x80 at \xc3(x) caf\xc3\xa9", "cut " + fffd + " at " + fffd + "(x) caf\xc3\xa9"},
      {"\xc0\xaf over\xed\xa0\x80long", fffd + fffd + " over" + fffd + fffd + fffd + "long"},
  };
  const fs::path parent = scratch_dir();
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(k);
    std::string deck = tool().example;
    deck.replace(0, deck.find('\n'), c.title);
    const std::string name = "t" + std::to_string(k);
    const fs::path dir = folder(parent, name, deck);
    ASSERT_EQ(run(parent, {"--json", "--table", "t.jsonl", name}).status, tool().complete);
    EXPECT_EQ(read_json(dir / tool().results)["title"].get<std::string>(), c.written);
    EXPECT_EQ(Json::parse(read_file(parent / "t.jsonl"))["title"].get<std::string>(), c.written);
  }
}

// ---------------------------------------------------------------------------
// The study table

// A CSV line split into fields by the usual quoting rules.
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted) {
      if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        fields.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  return fields;
}

// "Area: 17 unusual samples in 3 ranges: ..." -> 17; "no unusual samples" -> 0.
int unusual_in_summary(const std::string& summary, const std::string& curve) {
  for (const std::string& line : lines_of(summary)) {
    if (line.rfind(curve + ": ", 0) != 0 || line.find("unusual sample") == std::string::npos)
      continue;
    if (line.find("no unusual samples") != std::string::npos) return 0;
    return std::stoi(line.substr(curve.size() + 2));
  }
  return -1;
}

// Q1 and Q2 as the summary's "TT position %f: Q1 = %f, Q2 = %f" shows them.
std::pair<double, double> q_in_summary(const std::string& summary) {
  double tt = 0, q1 = 0, q2 = 0;
  for (const std::string& line : lines_of(summary)) {
    if (std::sscanf(line.c_str(), "TT position %lf: Q1 = %lf, Q2 = %lf", &tt, &q1, &q2) == 3) break;
  }
  return {q1, q2};
}

std::string fixed6(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

TEST_P(Study, TableRowsFollowEachFoldersSummaryInArgumentOrder) {
  // A title with a comma and quotes must survive the CSV.
  std::string titled = tool().example;
  titled.replace(0, titled.find('\n'), "Casing \"B-7\", second cut");
  const std::vector<std::string> names = {"zeta", "broken", "alpha"};  // given in reverse order
  const std::vector<std::string> decks = {titled, "three\ntitle\nlines\n",
                                          edited(tool().example, "1", "1", "")};
  const fs::path parent = scratch_dir();
  std::vector<Command> singles;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path alone = folder(parent / "alone", names[i], decks[i]);
    singles.push_back(run(alone, {"--summary"}));
    folder(parent / "study", names[i], decks[i]);
  }
  ASSERT_EQ(singles[1].status, tool().error);

  for (const std::string table : {"t.csv", "t.jsonl"}) {
    SCOPED_TRACE(table);
    std::vector<std::string> args = {"-j", "3", "--table", "../" + table};
    args.insert(args.end(), names.begin(), names.end());
    const Command r = run(parent / "study", args);
    EXPECT_EQ(r.status, tool().error);
    const std::vector<std::string> lines = lines_of(read_file(parent / table));
    const bool csv = table == "t.csv";
    ASSERT_EQ(lines.size(), names.size() + (csv ? 1 : 0));
    std::vector<Json> rows;
    if (csv) {
      const std::vector<std::string> header = csv_fields(lines[0]);
      for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = csv_fields(lines[i]);
        ASSERT_EQ(fields.size(), header.size()) << lines[i];
        Json row;
        for (std::size_t f = 0; f < header.size(); ++f) row[header[f]] = fields[f];
        rows.push_back(row);
      }
    } else {
      for (const std::string& line : lines) rows.push_back(Json::parse(line));
    }
    // A number from either form, read back to the type the program holds
    // it in: Tarnwick's Q1 and Q2 are floats.
    const bool single = std::string(tool().name) == "Tarnwick";
    const auto number = [&](const Json& v) {
      const double read = v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
      return single ? double(static_cast<float>(read)) : read;
    };
    const auto count = [&](const Json& v) {
      return v.is_string() ? std::stoi(v.get<std::string>()) : v.get<int>();
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const Json& row = rows[i];
      EXPECT_EQ(row["folder"], names[i]);
      const bool complete = singles[i].status == tool().complete;
      EXPECT_EQ(row["status"], complete ? "complete" : "error");
      EXPECT_EQ(count(row["exit_status"]), singles[i].status);
      if (!complete) {
        EXPECT_TRUE(csv ? row["q1"] == "" : row["q1"].is_null());
        continue;
      }
      EXPECT_EQ(row["title"], lines_of(decks[i])[0]);
      const auto [q1, q2] = q_in_summary(singles[i].err);
      EXPECT_EQ(fixed6(number(row["q1"])), fixed6(q1));
      EXPECT_EQ(fixed6(number(row["q2"])), fixed6(q2));
      EXPECT_EQ(count(row["area_unusual"]), unusual_in_summary(singles[i].err, "Area"));
      EXPECT_EQ(count(row["ratio_unusual"]), unusual_in_summary(singles[i].err, "A/R"));
      EXPECT_EQ(count(row["area_findings"]) + count(row["area_rounding_noise"]) +
                    count(row["area_end_effects"]),
                count(row["area_unusual"]));
    }
  }
}

// The CSV table in a spreadsheet: a field that would open as a formula
// stays text, control bytes and bytes that are not UTF-8 are written as
// \xNN (a backslash as \\), so that every row is one valid UTF-8 line
// from which the folder's own name can be read back.
TEST_P(Study, TheCsvTableIsSafeInASpreadsheet) {
  const fs::path parent = scratch_dir();
  struct Named {
    std::string folder, field;
  } names[] = {
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+1", "'+1"},
      {"-x", "'-x"},
      {"@cmd", "'@cmd"},
      {"tab\tin", "tab\\x09in"},
      {"bad\xff"
       "byte",
       "bad\\xffbyte"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"'quoted", "''quoted"},
  };
  std::vector<std::string> args = {"--table", "t.csv", "--"};
  for (const Named& n : names) {
    folder(parent, n.folder, tool().example);
    args.push_back(n.folder);
  }
  // A title that opens as a formula, with a control byte in it.
  std::string titled = tool().example;
  titled.replace(0, titled.find('\n'), "=HYPERLINK(\"x\")\x07");
  folder(parent, "titled", titled);
  args.push_back("titled");
  EXPECT_EQ(run(parent, args).status, tool().complete);
  const std::string table = read_file(parent / "t.csv");
  const std::vector<std::string> lines = lines_of(table);
  ASSERT_EQ(lines.size(), std::size(names) + 2);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(csv_fields(lines[i + 1])[0], names[i].field) << lines[i + 1];
  }
  EXPECT_EQ(csv_fields(lines.back())[3], "'=HYPERLINK(\"x\")\\x07");
  // Valid UTF-8 throughout: the one multi-byte character is the only byte
  // at or above 0x80 pair, and no control byte but the line ends.
  for (std::size_t i = 0; i < table.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(table[i]);
    if (ch == 0xc3) {
      EXPECT_EQ(static_cast<unsigned char>(table[i + 1]), 0xa9);
      ++i;
      continue;
    }
    EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << i << ": " << int(ch);
  }
}

// Where --table writes: "-" is standard output; a device, a FIFO or a
// link to a pipe is written in place; a file that any run of the call reads
// or writes (its deck, report, unified data file or results file, by any
// name or link, there yet or not) is refused before anything runs, with the
// usage status, and nothing is written.
TEST_P(Study, TheTableGoesWhereItsTargetSaysAndNeverOverARunsFile) {
  const fs::path parent = scratch_dir();
  const fs::path d = folder(parent, "d", tool().example);
  ASSERT_EQ(run(d, {}).status, tool().complete);
  const std::string deck = read_file(d / tool().files.deck);
  const std::string report = read_file(d / tool().files.report);
  const std::string header = "folder,status,exit_status,";

  // Written where the target says.
  const Command to_out = run(parent, {"--table", "-", "d"});
  EXPECT_EQ(to_out.status, tool().complete);
  EXPECT_EQ(to_out.out.rfind(header, 0), 0u) << to_out.out;
  EXPECT_EQ(run(parent, {"--table", "/dev/null", "d"}).status, tool().complete);

  const fs::path fifo = parent / "table.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string through_fifo;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);  // waits for the writer, then reads to its end
    std::ostringstream text;
    text << in.rdbuf();
    through_fifo = text.str();
  });
  EXPECT_EQ(run(parent, {"--table", fifo.string(), "d"}).status, tool().complete);
  reader.join();
  EXPECT_EQ(through_fifo.rfind(header, 0), 0u) << through_fifo;
  EXPECT_TRUE(fs::is_fifo(fifo));

  fs::create_symlink("/dev/stdout", parent / "out.csv");
  const fs::path piped = parent / "piped.txt";
  const std::string command = "cd '" + parent.string() + "' && '" + tool().files.binary +
                              "' --table out.csv d | cat > '" + piped.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(piped).rfind(header, 0), 0u) << read_file(piped);
  EXPECT_TRUE(fs::is_symlink(parent / "out.csv"));

  // Refused: the files of the call's runs.
  fs::create_symlink(fs::path("d") / tool().files.deck, parent / "deck-link.csv");
  struct Refused {
    fs::path dir;
    std::vector<std::string> args;
  } refused[] = {
      {parent, {"--table", (fs::path("d") / tool().files.deck).string(), "d"}},
      {parent, {"--table", "d/../d/" + std::string(tool().files.report), "d"}},
      {parent, {"--table", "deck-link.csv", "d"}},
      {parent, {"--json", "--table", (fs::path("d") / tool().results).string(), "d"}},
      {d, {"--table", tool().files.unified}},
      {d, {"--table", (parent / "d" / tool().files.deck).string()}},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(joined(r.args));
    const Command c = run(r.dir, r.args);
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.err.find("would replace"), std::string::npos) << c.err;
    EXPECT_EQ(read_file(d / tool().files.deck), deck);
    EXPECT_EQ(read_file(d / tool().files.report), report);
    EXPECT_FALSE(fs::exists(d / tool().results));
  }
}

// A factor sweep over a study with a broken folder: the broken row still
// names the factors it ran with (they came from the command line) and says
// what went wrong, so rows of different factors never collide.  Both the
// folder runner and a run in the working folder.
TEST_P(Study, AFailedRowKeepsTheCommandLinesValuesAndItsMessage) {
  const fs::path parent = scratch_dir();
  folder(parent, "good", tool().example);
  const fs::path broken = folder(parent, "broken", "three\ntitle\nlines\n");
  const Command alone = run(broken, {});
  ASSERT_EQ(alone.status, tool().error);
  // The run's lines, each without its surrounding blanks, on one line.
  std::string message;
  for (std::string line : lines_of(alone.out)) {
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) continue;
    message += (message.empty() ? "" : " | ") + line;
  }
  ASSERT_NE(message.find("Error:-"), std::string::npos) << alone.out;

  const std::vector<std::string> values = {"--area-factor", "1.5", "--ratio-factor", "2",
                                           "--tt",          "180"};
  struct Call {
    fs::path dir;
    std::vector<std::string> folders;
    std::size_t row;  // the broken folder's row
  };
  for (const Call& call : {Call{parent, {"good", "broken"}, 1}, Call{broken, {}, 0}}) {
    for (const std::string table : {"t.csv", "t.jsonl"}) {
      SCOPED_TRACE(call.dir.filename().string() + " " + table);
      std::vector<std::string> args = values;
      args.insert(args.end(), {"--table", (parent / table).string()});
      args.insert(args.end(), call.folders.begin(), call.folders.end());
      EXPECT_EQ(run(call.dir, args).status, tool().error);
      const std::vector<std::string> lines = lines_of(read_file(parent / table));
      Json row;
      if (table == "t.csv") {
        ASSERT_EQ(lines.size(), call.folders.size() + (call.folders.empty() ? 2 : 1));
        const std::vector<std::string> header = csv_fields(lines[0]);
        const std::vector<std::string> fields = csv_fields(lines[call.row + 1]);
        ASSERT_EQ(fields.size(), header.size());
        for (std::size_t f = 0; f < header.size(); ++f) row[header[f]] = fields[f];
        EXPECT_EQ(header.back(), "error");
        EXPECT_EQ(row["area_factor"], "1.5");
        EXPECT_EQ(row["ratio_factor"], "2");
        EXPECT_EQ(row["tt_position"], "180");
        EXPECT_EQ(row["q1"], "");
      } else {
        row = Json::parse(lines.at(call.row));
        EXPECT_EQ(row["area_factor"], 1.5);
        EXPECT_EQ(row["ratio_factor"], 2.0);
        EXPECT_EQ(row["tt_position"], 180.0);
        EXPECT_TRUE(row["q1"].is_null());
      }
      EXPECT_EQ(row["status"], "error");
      EXPECT_EQ(row["from_command_line"], "area_factor ratio_factor tt_position");
      EXPECT_EQ(row["error"], message);
    }
  }
}

TEST_P(Study, AHundredFoldersKeepArgumentOrderInTheTableAndOnStandardOutput) {
  const fs::path parent = scratch_dir();
  std::vector<std::string> names;
  // Names out of sorted order, every seventh deck broken, so its messages
  // show the order of the blocks on standard output too.
  for (int i = 0; i < 100; ++i) {
    const std::string name = "casing-" + std::to_string((i * 37) % 100);
    names.push_back(name);
    folder(parent, name, i % 7 == 3 ? "three\ntitle\nlines\n" : tool().example);
  }
  std::vector<std::string> args = {"-j", "8", "--table", "study.csv"};
  args.insert(args.end(), names.begin(), names.end());
  const Command r = run(parent, args);
  EXPECT_EQ(r.status, tool().error);
  const std::vector<std::string> lines = lines_of(read_file(parent / "study.csv"));
  ASSERT_EQ(lines.size(), names.size() + 1);
  std::vector<std::string> blocks;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::vector<std::string> fields = csv_fields(lines[i + 1]);
    EXPECT_EQ(fields[0], names[i]);
    EXPECT_EQ(fields[1], i % 7 == 3 ? "error" : "complete") << names[i];
    if (i % 7 == 3) blocks.push_back(names[i] + ":");
  }
  std::vector<std::string> leads;
  for (const std::string& line : lines_of(r.out)) {
    if (line.rfind("casing-", 0) == 0) leads.push_back(line);
  }
  EXPECT_EQ(leads, blocks);
}

// ---------------------------------------------------------------------------
// Findings

// A Tarnwick deck of 37 stations 10 degrees apart, both curves given by
// `value(theta)` printed with `format`.
std::string tarnwick_deck(double (*value)(double), const char* format, double factor,
                          int points = 37) {
  std::string deck = "study deck\nsecond line\nthird line\n" + std::to_string(points) + "\n";
  std::string rows;
  char line[96];
  for (int i = 0; i < points; ++i) {
    const double theta = 360.0 * i / (points - 1);
    std::snprintf(line, sizeof line, "%.6f ", theta);
    rows += line;
    std::snprintf(line, sizeof line, format, value(theta));
    rows += std::string(line) + "\n";
  }
  deck += rows + "AoverR_points\n" + std::to_string(points) + "\n" + rows;
  std::snprintf(line, sizeof line, "Area_factor\n%g\nRatio_factor\n%g\nTT_position\n360\n", factor,
                factor);
  return deck + line;
}

// Oxmere: n intervals, both curves' control values value(i * (360 div n)).
std::string oxmere_deck(double (*value)(double), const char* format, double factor, int n = 36) {
  std::string values;
  char item[64];
  for (int i = 0; i <= n; ++i) {
    std::snprintf(item, sizeof item, format, value(double(i * (360 / n))));
    values += std::string(i ? " " : "") + item;
  }
  std::snprintf(item, sizeof item, "%g", factor);
  return "study deck\nsecond line\nthird line\n" + std::to_string(n) + "\n" + values +
         "\nA/R values\n" + std::to_string(n) + "\n" + values + "\nArea deviation factor\n" + item +
         "\nA/R deviation factor\n" + item + "\nTT section position\n360\n";
}

double linear(double theta) { return 0.05 + 0.05 * theta; }
double quadratic(double theta) { return 4 + 0.01 * theta * theta; }
// The linear curve with the station at 150 degrees 0.1 % too high.
double one_off(double theta) { return (4 + 5 * theta) * (theta == 150 ? 1.001 : 1.0); }

struct Classes {
  int unusual = 0, findings = 0, noise = 0, ends = 0;
  std::vector<double> finding_thetas;
};

Classes classes_of(const Json& curve) {
  Classes c;
  c.unusual = curve["counts"]["unusual"];
  c.findings = curve["counts"]["findings"];
  c.noise = curve["counts"]["rounding_noise"];
  c.ends = curve["counts"]["end_effects"];
  const Json& unusual = curve["unusual"];
  for (std::size_t i = 0; i < unusual["class"].size(); ++i) {
    if (unusual["class"][i] == "finding") c.finding_thetas.push_back(unusual["theta"][i]);
  }
  return c;
}

// The decks the guide and the README speak of, each with the classes its
// arithmetic gives:
// - an exactly linear table has a second derivative of 0 everywhere, so
//   every flag is rounding;
// - an exactly quadratic one has a constant second derivative that the
//   natural ends pull to 0 at the first and the last knot: every flag lies
//   in the first two or the last two intervals (Tarnwick), or is theta 0,
//   whose second derivative is 0 by rule (Oxmere); at factor 1 the band's
//   edge runs through the gentle end of that pull, and the flags there
//   that the values' two typed decimals (+/-0.005, up to 12 x 0.005 / 10^2
//   = 6e-4 in a second derivative) can put inside it are rounding noise;
// - a station 0.1 % off and the guide's slip at 210 degrees are findings
//   around that station.
TEST(Findings, TarnwickDecksWhoseClassesFollowByHand) {
  struct Case {
    std::string name, deck;
    std::vector<std::string> args;
    bool findings;  // some findings (around `near`) or none
    double near;
    bool ends_only;  // every flag an end effect or, at the band's edge, rounding noise
  };
  std::vector<Case> cases;
  for (const char* factor : {"0.5", "1", "2", "3"}) {
    cases.push_back({std::string("linear-") + factor,
                     tarnwick_deck(linear, "%.4f", 1.0),
                     {"--area-factor", factor, "--ratio-factor", factor},
                     false,
                     0,
                     false});
    cases.push_back({std::string("quadratic-") + factor,
                     tarnwick_deck(quadratic, "%.2f", 1.0),
                     {"--area-factor", factor, "--ratio-factor", factor},
                     false,
                     0,
                     true});
  }
  cases.push_back({"one-off", tarnwick_deck(one_off, "%.4f", 2.5), {}, true, 150, false});
  cases.push_back({"guide",
                   read_file(EXAMPLES "/guide-tarnwick/InputForTarnwickflow.dat"),
                   {},
                   true,
                   210,
                   false});
  // 100,001 points on a straight line: the float thetas 0.0036 apart carry
  // rounding that the spline multiplies up; none of it is a finding.
  cases.push_back({"line-100001", tarnwick_deck(linear, "%.6f", 2.5, 100001), {}, false, 0, false});

  const Tool tool = tools()[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch_dir(c.name);
    write_file(dir / tool.files.deck, c.deck);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "--summary"});
    const Command r = run_command(tool.files.binary, dir, args);
    ASSERT_EQ(r.status, tool.complete) << r.out;
    const Json results = read_json(dir / tool.results);
    for (const char* curve : {"area", "ratio"}) {
      SCOPED_TRACE(curve);
      const Classes k = classes_of(results["curves"][curve]);
      EXPECT_EQ(k.findings + k.noise + k.ends, k.unusual);
      if (c.ends_only && std::string(curve) == "area") {
        EXPECT_GT(k.ends, 0);
        EXPECT_EQ(k.ends + k.noise, k.unusual);
      }
      if (c.findings) {
        ASSERT_GT(k.findings, 0);
        for (double theta : k.finding_thetas) EXPECT_NEAR(theta, c.near, 35.0);
      } else {
        EXPECT_EQ(k.findings, 0);
      }
    }
    if (!c.findings) {
      // The summary says so and counts the rest.
      for (const std::string& line : lines_of(r.err)) {
        if (line.find("unusual samples") != std::string::npos) {
          EXPECT_NE(line.find(", no findings; "), std::string::npos) << line;
        }
      }
    }
  }
}

// The shortest text that reads back to `value`, as the results file and
// the table write numbers.
std::string shortest(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The study table's finding ranges, "first-last", and one theta for a range
// of one sample (never "a-a", which reads as two samples), on the deck with
// one station 0.1 % off: the band narrows as the factor grows, until at
// factor 6 only the sample at that station, 150 degrees, lies outside it;
// at factor 4 ranges of one sample and of several stand side by side.
// Each table's ranges are those the results file's unusual samples give by
// the rule: findings with consecutive sample indices make one range.
TEST(Findings, TheTableShowsARangeOfOneSampleAsOneTheta) {
  const Tool tool = tools()[0];
  int single_ranges = 0;
  for (const char* factor : {"2.5", "4", "6"}) {
    SCOPED_TRACE(std::string("factor ") + factor);
    const fs::path parent = scratch_dir(std::string("factor ") + factor);
    fs::create_directories(parent / "d");
    write_file(parent / "d" / tool.files.deck, tarnwick_deck(one_off, "%.4f", 2.5));
    for (const char* table : {"t.csv", "t.jsonl"}) {
      ASSERT_EQ(run_command(tool.files.binary, parent,
                            {"--area-factor", factor, "--ratio-factor", factor, "--json", "--table",
                             table, "d"})
                    .status,
                tool.complete);
    }
    const std::vector<std::string> csv = lines_of(read_file(parent / "t.csv"));
    ASSERT_EQ(csv.size(), 2u);
    const std::vector<std::string> header = csv_fields(csv[0]), fields = csv_fields(csv[1]);
    ASSERT_EQ(fields.size(), header.size());
    const Json line = Json::parse(read_file(parent / "t.jsonl"));
    const Json results = read_json(parent / "d" / tool.results);
    for (const std::string curve : {"area", "ratio"}) {
      SCOPED_TRACE(curve);
      const Json& unusual = results["curves"][curve]["unusual"];
      std::vector<std::pair<double, double>> ranges;
      std::vector<int> sizes;
      bool open = false;
      long previous = 0;
      for (std::size_t i = 0; i < unusual["sample"].size(); ++i) {
        if (unusual["class"][i] != "finding") {
          open = false;
          continue;
        }
        const long sample = unusual["sample"][i];
        const double theta = unusual["theta"][i];
        if (open && sample == previous + 1) {
          ranges.back().second = theta;
          ++sizes.back();
        } else {
          ranges.push_back({theta, theta});
          sizes.push_back(1);
        }
        open = true;
        previous = sample;
      }
      std::string text;
      Json pairs = Json::array();
      for (std::size_t r = 0; r < ranges.size(); ++r) {
        text += (r > 0 ? " " : "") + shortest(ranges[r].first) +
                (sizes[r] > 1 ? "-" + shortest(ranges[r].second) : "");
        pairs.push_back(Json::array({ranges[r].first, ranges[r].second}));
        if (sizes[r] == 1) ++single_ranges;
      }
      const std::size_t column =
          std::find(header.begin(), header.end(), curve + "_finding_ranges") - header.begin();
      ASSERT_LT(column, header.size());
      EXPECT_EQ(fields[column], text);
      EXPECT_EQ(line[curve + "_finding_ranges"], pairs);
      if (std::string(factor) == "6") {
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(fields[column].find('-'), std::string::npos) << fields[column];
        EXPECT_NEAR(std::stod(fields[column]), 150.0, 0.01);
      }
    }
  }
  EXPECT_GT(single_ranges, 0);
}

// Oxmere's guide deck: the Bezier curve smooths the slip at 210 to a dip of
// the second derivative just below the band (-3.3e-4 against -6.9e-5).
// Its values are typed as whole numbers, each known to +/-0.5, and within
// that the dip's sample, the mean and the standard deviation can move by
// about 1.8e-4 each: exact arithmetic on values within the typed digits
// puts the dip inside the band, so the flags are rounding noise.  Typed
// with a decimal, the same numbers resolve ten times finer, and the dip is
// a finding.
TEST(Findings, OxmereDecksWhoseClassesFollowByHand) {
  struct Case {
    std::string name, deck;
    std::vector<std::string> args;
    int findings;  // -1: some, around `near`
    double near;
    int ends;  // end effects on the Area curve
  };
  const Tool tool = tools()[1];
  const std::vector<Case> cases = {
      {"linear", oxmere_deck(linear, "%.4f", 1.0), {"--area-factor", "0.5"}, 0, 0, 0},
      // The quadratic's second derivative is constant but at theta 0,
      // where it is 0 by rule: that one sample is flagged.
      {"quadratic", oxmere_deck(quadratic, "%.2f", 1.0), {}, 0, 0, 1},
      {"guide", read_file(EXAMPLES "/guide-oxmere/InputForOxmereflow.dat"), {}, 0, 0, 0},
      {"guide-tenths",
       flow_test::one_more_decimal(read_file(EXAMPLES "/guide-oxmere/InputForOxmereflow.dat")),
       {},
       -1,
       210,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch_dir(c.name);
    write_file(dir / tool.files.deck, c.deck);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    ASSERT_EQ(run_command(tool.files.binary, dir, args).status, tool.complete);
    const Json results = read_json(dir / tool.results);
    const Classes area = classes_of(results["curves"]["area"]);
    EXPECT_EQ(area.ends, c.ends);
    if (c.ends > 0) {
      EXPECT_EQ(results["curves"]["area"]["unusual"]["theta"][0], 0.0);
    }
    if (c.findings < 0) {
      ASSERT_GT(area.findings, 0);
      for (double theta : area.finding_thetas) EXPECT_NEAR(theta, c.near, 15.0);
    } else {
      EXPECT_EQ(area.findings, c.findings);
      EXPECT_EQ(area.noise + area.ends, area.unusual);
    }
  }
}

// ---------------------------------------------------------------------------
// Oxmere's control thetas

// 25 intervals: the control thetas are i x (360 div 25) = i x 14, the last
// 25 x 14 = 350, short of the 360 the samples end at.
TEST(ControlThetas, OxmereNotesTheStepAndTheLastWhereNDoesNotDivide360) {
  const Tool tool = tools()[1];
  const fs::path parent = scratch_dir();
  fs::create_directories(parent / "c25");
  write_file(parent / "c25" / tool.files.deck, oxmere_deck(linear, "%.4f", 2.0, 25));
  const std::string note =
      "Area: 25 intervals, control thetas every 14 degrees, the last at 350; "
      "A/R: 25 intervals, control thetas every 14 degrees, the last at 350\n";

  const Command alone = run_command(tool.files.binary, parent / "c25", {"--json"});
  EXPECT_EQ(alone.status, tool.complete);
  EXPECT_EQ(alone.err, "Oxmere: note: " + note);
  EXPECT_EQ(run_command(tool.files.binary, parent / "c25", {"--quiet"}).err, "");
  const Json curve = read_json(parent / "c25" / tool.results)["curves"]["area"];
  EXPECT_EQ(curve["control_theta_step"], 14.0);
  EXPECT_EQ(curve["last_control_theta"], 350.0);

  const Command folders = run_command(tool.files.binary, parent, {"--table", "t.jsonl", "c25"});
  EXPECT_EQ(folders.err, "c25: note: " + note + "c25: complete\n");
  const Json row = Json::parse(read_file(parent / "t.jsonl"));
  EXPECT_EQ(row["area_control_theta_step"], 14.0);
  EXPECT_EQ(row["ratio_last_control_theta"], 350.0);
}

}  // namespace
