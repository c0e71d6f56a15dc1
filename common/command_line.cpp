// The shared command line (see command_line.h).
#include "command_line.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "folder_runner.h"
#include "safe_files.h"
#include "summary.h"
#include "thread_pool.h"

namespace flow {

namespace {

namespace fs = std::filesystem;

// Prints the one usage line; returns the usage status.
int usage_error(const ProgramInfo& program, std::FILE* err, const std::string& what) {
  std::fprintf(err, "%s: %s (see %s --help)\n", program.name, what.c_str(), program.name);
  return program.usage_status;
}

bool parse_jobs(const std::string& text, int* jobs) {
  const char* const end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, *jobs);
  return !text.empty() && ec == std::errc() && stop == end && *jobs >= 1;
}

int check_folders(const ProgramInfo& program, const Options& options, std::FILE* err) {
  for (const std::string& folder : options.folders) {
    const std::string name = printable_name(folder);
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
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
                             program.files.deck + ")");
    }
  }
  return 0;
}

// Help and version text must reach standard output: a write that fails is
// said on standard error and ends with the usage status.
int print_or_fail(const ProgramInfo& program, const std::string& text, std::FILE* out,
                  std::FILE* err) {
  std::fputs(text.c_str(), out);
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return 0;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(err, "%s: could not write to standard output: %s\n", program.name,
               std::strerror(error));
  return program.usage_status;
}

}  // namespace

std::string help_text(const ProgramInfo& program) {
  const FileNames& files = program.files;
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
      "      --quiet    no summary\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "  --             end of options: every later argument is a FOLDER\n"
      "\n"
      "Exit status:\n";
  text += program.exit_statuses;
  return text;
}

int parse_options(const ProgramInfo& program, int argc, const char* const* argv,
                  Options& options, std::FILE* err) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      options.folders.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
      return 0;
    } else if (arg == "--version") {
      options.version = true;
      return 0;
    } else if (arg == "--summary") {
      options.summary = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "-j" || arg == "--jobs" || arg.rfind("-j", 0) == 0 ||
               arg.rfind("--jobs=", 0) == 0) {
      const bool joined = arg != "-j" && arg != "--jobs";
      const std::string name = arg.rfind("--jobs", 0) == 0 ? "--jobs" : "-j";
      if (!joined && i + 1 == argc) {
        return usage_error(program, err, "option " + name + " needs a number");
      }
      const std::string value =
          joined ? arg.substr(name == "-j" ? 2 : 7) : std::string(argv[++i]);
      if (!parse_jobs(value, &options.jobs)) {
        return usage_error(program, err,
                           "option " + name + " needs a whole number of at least 1, not '" +
                               value + "'");
      }
    } else {
      return usage_error(program, err, "unknown option: " + printable_name(arg));
    }
  }
  return 0;
}

int run_command_line(const ProgramInfo& program, int argc, const char* const* argv,
                     std::FILE* out, std::FILE* err) {
  guard_outputs_against_signals();
  Options options;
  if (int status = parse_options(program, argc, argv, options, err); status != 0) return status;
  if (options.help) return print_or_fail(program, help_text(program), out, err);
  if (options.version) {
    return print_or_fail(program,
                         std::string(program.name) + " (FlowPassageAnalysers) " + PROJECT_VERSION +
                             "\n",
                         out, err);
  }
  if (int status = check_folders(program, options, err); status != 0) return status;

  const int cores = options.jobs != 0 ? options.jobs : core_count();
  const bool show_summary = !options.quiet && (options.summary || isatty(fileno(err)) == 1);
  if (!options.folders.empty()) {
    return run_folders(program, options.folders, cores, show_summary, out, err);
  }
  RunSummary summary;
  RunRequest request;
  request.messages = out;
  request.threads = cores;
  const int status = program.run(request, show_summary ? &summary : nullptr);
  if (show_summary && status == program.complete_status) {
    std::fputs(describe_run(program, summary).c_str(), err);
  }
  return status;
}

}  // namespace flow
