// The shared command line (see command_line.h).
#include "command_line.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "folder_runner.h"
#include "output_format.h"
#include "results_file.h"
#include "safe_files.h"
#include "study_table.h"
#include "summary.h"
#include "thread_pool.h"

namespace flow {

namespace {

namespace fs = std::filesystem;

// Prints the one usage line; returns the usage status.
int usage_error(const ProgramInfo& program, std::FILE* err, const std::string& what) {
  // The text goes in as an argument of "%s", not as the format, so a percent sign in a folder name
  // or option prints as it stands. Callers return the result directly as the exit status.
  std::fprintf(err, "%s: %s (see %s --help)\n", program.name, what.c_str(), program.name);
  return program.usage_status;
}

// The whole text must be the number: from_chars skips no white space and takes no plus sign, so "
// 4" and "+4" fail at the first character, and "4x" fails because the read stops before the end. A
// count too large for an int fails through ec. "0" is refused only after *jobs has been written,
// so callers must not use *jobs after false.
bool parse_jobs(const std::string& text, int* jobs) {
  const char* const end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, *jobs);
  return !text.empty() && ec == std::errc() && stop == end && *jobs >= 1;
}

// A deck value as the deck reader holds it: the whole text one "%f"
// conversion, finite.
bool parse_deck_float(const std::string& text, float* value) {
  // "%f" passes over leading white space by itself, so " 1.5" has to be refused before the
  // conversion.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  float read = 0;
  int used = -1;
  // "%n" stores how many characters were taken and is not counted in sscanf's result. For "1.5x"
  // the conversion succeeds with used at 3 against a size of 4, so the text is refused.
  if (std::sscanf(text.c_str(), "%f%n", &read, &used) != 1 || used != int(text.size())) {
    return false;
  }
  // The conversion takes "nan" and "inf" as numbers and turns "1e99" into an infinity. *value
  // keeps its old content on every refusal.
  if (!std::isfinite(read)) return false;
  *value = read;
  return true;
}

// The table's folder must exist before anything runs, and the table must
// not be a file any run of the call reads or writes (a deck, a report, a
// unified data file, a results file), by any name or link: that would lose
// it.  "-" is standard output.
int check_table(const ProgramInfo& program, const Options& options, std::FILE* err) {
  // Without a table, or with one on standard output, there is no file that could replace another.
  if (options.table.empty() || options.table == "-") return 0;
  const fs::path table(options.table);
  std::error_code ec;
  if (fs::is_directory(table, ec)) {
    return usage_error(
        program, err,
        "option --table needs a file, not the folder " + printable_name(options.table));
  }
  const fs::path parent = table.parent_path();
  // A bare name such as "out.csv" has an empty parent path and goes to the working directory,
  // which needs no check.
  if (!parent.empty() && !fs::is_directory(parent, ec)) {
    return usage_error(program, err,
                       "no such folder for the table: " + printable_name(parent.string()));
  }
  const std::vector<std::string> here = {"."};
  // With no folder given the run takes place in the working directory, so its files are looked for
  // under ".".
  for (const std::string& folder : options.folders.empty() ? here : options.folders) {
    for (const char* name : {program.format->deck, program.format->report, program.format->unified,
                             program.format->results}) {
      // A format may have no name for one of these files; building a path from a null pointer
      // would be undefined.
      if (name == nullptr) continue;
      const fs::path file = fs::path(folder) / name;
      if (same_output(table, file)) {
        return usage_error(program, err,
                           "the table " + printable_name(options.table) + " would replace " +
                               printable_name(file.string()) + ", a file of the run in " +
                               printable_name(folder));
      }
    }
  }
  return 0;
}

// Stops at the first folder that cannot be used. The caller does this before any run starts, so a
// wrong third name keeps the first two folders from running as well.
int check_folders(const ProgramInfo& program, const Options& options, std::FILE* err) {
  for (const std::string& folder : options.folders) {
    const std::string name = printable_name(folder);
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // A folder that simply does not exist may set ec too; it is let through here so that the test
    // below can give it the plainer message.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      // A loop of links, a name too long, a folder on the way not readable:
      // named as the system names it.
      return usage_error(program, err, "cannot reach folder " + name + ": " + ec.message());
    }
    if (!fs::exists(status)) return usage_error(program, err, "no such folder: " + name);
    if (!fs::is_directory(status)) {
      // The usual slip: naming the deck itself, which is always read under
      // its fixed name from the folder given.
      return usage_error(program, err,
                         "not a folder: " + name + " (each FOLDER holds a deck named " +
                             program.format->deck + ")");
    }
  }
  return 0;
}

// Help and version text must reach standard output: a write that fails is
// said on standard error and ends with the usage status.
int print_or_fail(const ProgramInfo& program, const std::string& text, std::FILE* out,
                  std::FILE* err) {
  // The text may only reach the stream's buffer here. The flush forces the write, so that a full
  // disk shows now, and ferror catches a failure that fputs had already met.
  std::fputs(text.c_str(), out);
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return 0;
  // With errno at 0 the message would name no error at all, so a general input/output error stands
  // in.
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(err, "%s: could not write to standard output: %s\n", program.name,
               std::strerror(error));
  return program.usage_status;
}

// The options that take a value, as "--name VALUE" or "--name=VALUE": the
// option's name, or null.
const char* value_option(const std::string& arg) {
  for (const char* name : {"--table", "--area-factor", "--ratio-factor", "--tt", "--exit-status"}) {
    const std::string n = name;
    // The name must be the whole argument or be followed by "=": "--tt" and "--tt=30" match, while
    // "--ttx" does not and ends up as an unknown option.
    if (arg == n || arg.rfind(n + "=", 0) == 0) return name;
  }
  return nullptr;
}

const char* value_kind(const char* name) {
  if (std::string(name) == "--table") return "a file name";
  if (std::string(name) == "--tt") return "a theta";
  if (std::string(name) == "--exit-status") return "program or conventional";
  // Reached by --area-factor and --ratio-factor. A new option whose value is not a number needs
  // its own line above.
  return "a number";
}

// The statuses the command line asks for, looked for before its options
// are read, so that a usage error found earlier on it already gives them.
StatusConvention asked_statuses(int argc, const char* const* argv) {
  StatusConvention asked = StatusConvention::program;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // What follows "--" is a folder name, even when it looks like --exit-status.
    if (arg == "--") break;
    const std::string prefix = "--exit-status=";
    if (arg.rfind(prefix, 0) == 0) {
      // The result is ignored on purpose: a bad value is reported by parse_options when it reaches
      // the same argument.
      parse_convention(arg.substr(prefix.size()), &asked);
    } else if (arg == "--exit-status" && i + 1 < argc) {
      parse_convention(argv[++i], &asked);
    }
  }
  return asked;
}

}  // namespace

std::string help_text(const ProgramInfo& program) {
  const OutputFormat& files = *program.format;
  std::string text = std::string("Usage: ") + program.name + " [OPTION]... [FOLDER]...\n";
  text += program.description;
  text += "\n";
  text += std::string("Reads the deck ") + files.deck + " and writes the report\n";
  text += std::string(files.report) + " and the unified data file\n";
  text += std::string(files.unified) + ", in the working directory or, when FOLDERs are\n";
  text +=
      "given, in each FOLDER as if started there; several folders run at once.\n"
      "Error lines go to standard output, each folder's led by its name; a folder\n"
      "run ends with one line per folder on standard error.\n"
      "\n"
      "Options:\n"
      "  -j, --jobs=N   use at most N threads in all (default: the number of cores)\n"
      "      --summary  end a complete run with a summary on standard error\n"
      "                 (the default when standard error is a terminal)\n"
      "      --quiet    no summary and no note\n"
      "      --json, --json=full\n"
      "                 also write the results file ";
  text += files.results;
  text +=
      "\n"
      "                 beside each run's outputs; =full adds every sample\n"
      "      --table FILE\n"
      "                 write one row per folder to FILE, in the order given: CSV,\n"
      "                 or JSON Lines when FILE ends in .jsonl\n"
      "      --area-factor X\n"
      "                 use X as the Area deviation factor in place of the deck's\n"
      "      --ratio-factor X\n"
      "                 use X as the A/R deviation factor in place of the deck's\n"
      "      --tt THETA\n"
      "                 use THETA as the TT section position in place of the deck's\n";
  // The same flag decides whether parse_options accepts the option, so the help lists it just for
  // the programs that take it.
  if (program.exact_thetas_option) {
    text +=
        "      --exact-thetas\n"
        "                 place control point i at i x 360 / n, so the last is at 360\n"
        "                 (default: i x (360 div n), whole degrees)\n";
  }
  text +=
      "      --exit-status=conventional\n"
      "                 exit 0 when complete, 1 on a deck or analysis error, 2 on a\n"
      "                 wrong command line or a failure of the system (default:\n"
      "                 =program, the statuses below)\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "  --             end of options: every later argument is a FOLDER\n"
      "\n"
      "Exit status:\n";
  text += program.exit_statuses;
  return text;
}

int parse_options(const ProgramInfo& given, int argc, const char* const* argv, Options& options,
                  std::FILE* err) {
  // For "--bogus --exit-status=conventional" the unknown option is met first, yet its error must
  // already end with the conventional status; hence the separate pass over the arguments.
  const ProgramInfo program = with_statuses(given, asked_statuses(argc, argv));
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An empty argument and a lone "-" count as folders. Folders and options may be mixed, as in
    // "a --quiet b".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      options.folders.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
      // Nothing after --help is looked at, so "--help --bogus" shows the help, while "--bogus
      // --help" is a usage error.
      return 0;
    } else if (arg == "--version") {
      options.version = true;
      return 0;
    } else if (arg == "--summary") {
      options.summary = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--json") {
      options.json = true;
      // The last form given wins: "--json=full --json" leaves the samples out.
      options.json_full = false;
    } else if (arg == "--json=full") {
      options.json = true;
      options.json_full = true;
    } else if (arg == "--exact-thetas" && program.exact_thetas_option) {
      options.exact_thetas = true;
    } else if (const char* name = value_option(arg)) {
      const std::string prefix = std::string(name) + "=";
      const bool joined = arg.rfind(prefix, 0) == 0;
      if (!joined && i + 1 == argc) {
        return usage_error(program, err,
                           std::string("option ") + name + " needs " + value_kind(name));
      }
      // The next argument is taken whatever it looks like, so "--tt -5" gives -5 instead of an
      // unknown option.
      const std::string value = joined ? arg.substr(prefix.size()) : std::string(argv[++i]);
      if (std::string(name) == "--table") {
        // An empty name in options.table stands for no table, so "--table=" would otherwise be
        // dropped in silence.
        if (value.empty()) return usage_error(program, err, "option --table needs a file name");
        options.table = value;
        continue;
      }
      if (std::string(name) == "--exit-status") {
        if (!parse_convention(value, &options.statuses)) {
          return usage_error(program, err,
                             "option --exit-status needs program or conventional, not '" +
                                 printable_name(value) + "'");
        }
        continue;
      }
      float number = 0;
      if (!parse_deck_float(value, &number)) {
        return usage_error(
            program, err,
            std::string("option ") + name + " needs a finite number, not '" + value + "'");
      }
      // --table and --exit-status have left the loop body by now, so the last branch can only be
      // --ratio-factor. A repeated option overwrites the earlier value.
      Overrides& o = options.overrides;
      (std::string(name) == "--tt"            ? o.tt_position
       : std::string(name) == "--area-factor" ? o.area_factor
                                              : o.ratio_factor) = number;
    } else if (arg == "-j" || arg == "--jobs" || arg.rfind("-j", 0) == 0 ||
               arg.rfind("--jobs=", 0) == 0) {
      const bool joined = arg != "-j" && arg != "--jobs";
      const std::string name = arg.rfind("--jobs", 0) == 0 ? "--jobs" : "-j";
      if (!joined && i + 1 == argc) {
        return usage_error(program, err, "option " + name + " needs a number");
      }
      // The joined value starts after "-j" (2 characters) or "--jobs=" (7): "-j4" and "--jobs=4"
      // both give "4", while "-j=4" gives "=4", which parse_jobs refuses.
      const std::string value = joined ? arg.substr(name == "-j" ? 2 : 7) : std::string(argv[++i]);
      if (!parse_jobs(value, &options.jobs)) {
        return usage_error(
            program, err,
            "option " + name + " needs a whole number of at least 1, not '" + value + "'");
      }
    } else {
      return usage_error(program, err, "unknown option: " + printable_name(arg));
    }
  }
  return 0;
}

int run_command_line(const ProgramInfo& program, int argc, const char* const* argv, std::FILE* out,
                     std::FILE* err) {
  guard_outputs_against_signals();
  Options options;
  if (int status = parse_options(program, argc, argv, options, err); status != 0) return status;
  // The statuses the call gives, for every usage error from here on and
  // for what reports a run's status.
  const ProgramInfo shown = with_statuses(program, options.statuses);
  // The help is built from the program as given, because it lists the default statuses; just a
  // failed write uses the statuses asked for.
  if (options.help) return print_or_fail(shown, help_text(program), out, err);
  if (options.version) {
    return print_or_fail(
        shown, std::string(program.name) + " (FlowPassageAnalysers) " + PROJECT_VERSION + "\n", out,
        err);
  }
  // Both checks come before any run, so a usage error leaves no outputs behind. Checking the
  // folders first means the table is compared with files in folders known to exist.
  if (int status = check_folders(shown, options, err); status != 0) return status;
  if (int status = check_table(shown, options, err); status != 0) return status;

  CallSettings settings;
  // parse_jobs refuses 0, so 0 here can only mean that no -j was given.
  settings.cores = options.jobs != 0 ? options.jobs : core_count();
  // --quiet wins over --summary, whichever comes first on the command line.
  settings.show_summary = !options.quiet && (options.summary || isatty(fileno(err)) == 1);
  settings.show_notes = !options.quiet;
  settings.json = !options.json       ? JsonMode::none
                  : options.json_full ? JsonMode::every_sample
                                      : JsonMode::results;
  settings.overrides = options.overrides;
  settings.statuses = options.statuses;
  settings.exact_thetas = options.exact_thetas;
  std::vector<TableRow> rows;
  // The null pointer marks a call without a table, both for the runs and for the writing step
  // below.
  std::vector<TableRow>* const table_rows = options.table.empty() ? nullptr : &rows;
  int status = options.folders.empty()
                   ? run_here(program, settings, out, err, table_rows)
                   : run_folders(program, options.folders, settings, out, err, table_rows);
  if (table_rows != nullptr) {
    const std::string text =
        is_json_lines(options.table) ? table_json_lines(shown, rows) : table_csv(shown, rows);
    // On standard output both the count written and the flush are tested, since an error may show
    // only when the buffer is emptied.
    const bool written =
        options.table == "-"
            ? std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0
            : write_named_output(options.table, text, true);
    if (!written) {
      std::fprintf(err, "%s: could not write the table %s (%s)\n", program.name,
                   printable_name(options.table).c_str(), std::strerror(errno));
      // The lost table replaces the status of the runs, even when they all completed.
      status = run_status(program, options.statuses, program.failed_status, false);
    }
  }
  return status;
}

}  // namespace flow
