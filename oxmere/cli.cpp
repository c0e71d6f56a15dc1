// The command line of Oxmere.  With no argument the program runs in the
// working directory as it always has; with folders it runs in each of them,
// several at once, and keeps each folder's messages together.
#include "cli.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace oxmere {

namespace {

namespace fs = std::filesystem;

constexpr int kComplete = kRunComplete;
constexpr int kRunError = kRunFailed;
constexpr int kUsageError = 2;  // the same as a run error, as scripts have it

const char* const kHelp =
    "Usage: Oxmere [OPTION]... [FOLDER]...\n"
    "Analyses the Area and A/R curves of a flow passage as Bezier curves.\n"
    "\n"
    "Reads the deck InputForOxmereflow.dat and writes the report\n"
    "Area_A_overR_Oxmereflow.dat and the unified data file\n"
    "UnifiedData_Oxmereflow.dat, in the working directory or, when FOLDERs are\n"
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
    "Exit status:\n"
    "  0  the help or the version was shown\n"
    "  1  every run complete\n"
    "  2  a run ended with an error (its message is on standard output), or the\n"
    "     command line is wrong and nothing was run\n";

struct Options {
  bool help = false;
  bool version = false;
  bool summary = false;
  bool quiet = false;
  int jobs = 0;  // 0: one per core
  std::vector<std::string> folders;
};

// Prints the one usage line; returns the usage status.
int usage_error(std::FILE* err, const std::string& what) {
  std::fprintf(err, "Oxmere: %s (see Oxmere --help)\n", what.c_str());
  return kUsageError;
}

bool parse_jobs(const std::string& text, int* jobs) {
  const char* const end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, *jobs);
  return !text.empty() && ec == std::errc() && stop == end && *jobs >= 1;
}

// Reads the options in order; --help and --version end the reading at once.
// Returns 0, or the usage status after saying what is wrong.
int parse(int argc, const char* const* argv, Options& options, std::FILE* err) {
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
      if (!joined && i + 1 == argc) return usage_error(err, "option " + name + " needs a number");
      const std::string value =
          joined ? arg.substr(name == "-j" ? 2 : 7) : std::string(argv[++i]);
      if (!parse_jobs(value, &options.jobs)) {
        return usage_error(err, "option " + name + " needs a whole number of at least 1, not '" +
                                    value + "'");
      }
    } else {
      return usage_error(err, "unknown option: " + arg);
    }
  }
  return 0;
}

int check_folders(const Options& options, std::FILE* err) {
  for (const std::string& folder : options.folders) {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status)) return usage_error(err, "no such folder: " + folder);
    if (!fs::is_directory(status)) {
      // The usual slip: naming the deck itself, which is always read as
      // InputForOxmereflow.dat from the folder given.
      return usage_error(err, "not a folder: " + folder +
                                  " (each FOLDER holds a deck named InputForOxmereflow.dat)");
    }
  }
  return 0;
}

std::string format(const char* fmt, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

struct FolderRun {
  std::string messages;
  RunSummary summary;
  int status = kRunError;
};

// One folder, its messages caught in memory.
void run_folder(const std::string& folder, int threads, bool want_summary, FolderRun& result) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* messages = open_memstream(&buffer, &size);
  if (messages == nullptr) {
    result.messages = "Oxmere: no memory for the messages of this folder\n";
    return;
  }
  RunSetup setup;
  setup.folder = folder;
  setup.messages = messages;
  setup.threads = threads;
  result.status = run(setup, want_summary ? &result.summary : nullptr);
  std::fclose(messages);
  result.messages.assign(buffer, size);
  std::free(buffer);
}

// Runs the folders on `at_once` threads; prints each folder's block as it
// finishes and the status lines at the end.
int run_folders(const Options& options, int cores, bool show_summary, std::FILE* out,
                std::FILE* err) {
  const int count = int(options.folders.size());
  const int at_once = std::min(cores, count);
  const int threads = std::max(1, cores / at_once);
  std::vector<FolderRun> runs(count);
  std::atomic<int> next{0};
  std::mutex print_mutex;

  auto work = [&] {
    for (int i = next++; i < count; i = next++) {
      const std::string& folder = options.folders[i];
      FolderRun& result = runs[i];
      run_folder(folder, threads, show_summary, result);
      std::lock_guard<std::mutex> lock(print_mutex);
      if (!result.messages.empty()) {
        std::fprintf(out, "%s:\n", folder.c_str());
        std::fwrite(result.messages.data(), 1, result.messages.size(), out);
        if (result.messages.back() != '\n') std::fputc('\n', out);
        std::fflush(out);
      }
      if (show_summary && result.status == kComplete) {
        std::fprintf(err, "%s:\n%s", folder.c_str(), describe_run(result.summary).c_str());
        std::fflush(err);
      }
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < at_once; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: this one does the rest
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();

  bool all_complete = true;
  for (int i = 0; i < count; ++i) {
    if (runs[i].status == kComplete) {
      std::fprintf(err, "%s: complete\n", options.folders[i].c_str());
    } else {
      std::fprintf(err, "%s: error (status %d)\n", options.folders[i].c_str(), runs[i].status);
      all_complete = false;
    }
  }
  return all_complete ? kComplete : kRunError;
}

}  // namespace

std::vector<ThetaRange> group_ranges(const CurveSummary& curve) {
  std::vector<ThetaRange> ranges;
  const std::size_t count = std::min(curve.unusual_samples.size(), curve.unusual_thetas.size());
  for (std::size_t i = 0; i < count; ++i) {
    const double theta = curve.unusual_thetas[i];
    if (i > 0 && curve.unusual_samples[i] == curve.unusual_samples[i - 1] + 1) {
      ranges.back().last = theta;
      ++ranges.back().samples;
    } else {
      ranges.push_back(ThetaRange{theta, theta, 1});
    }
  }
  return ranges;
}

std::string describe_unusual(const char* curve_name, const CurveSummary& curve) {
  const std::vector<ThetaRange> ranges = group_ranges(curve);
  std::string text = std::string(curve_name) + ": ";
  if (ranges.empty()) return text + "no unusual samples\n";
  int samples = 0;
  for (const ThetaRange& range : ranges) samples += range.samples;
  text += std::to_string(samples) + (samples == 1 ? " unusual sample in " : " unusual samples in ");
  text += std::to_string(ranges.size()) + (ranges.size() == 1 ? " range: " : " ranges: ");
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) text += ", ";
    text += ranges[i].samples == 1 ? format("%.2f", ranges[i].first)
                                   : format("%.2f-%.2f", ranges[i].first, ranges[i].last);
  }
  return text + "\n";
}

std::string describe_control_thetas(const char* curve_name, const CurveSummary& curve) {
  if (curve.points <= 0 || 360 % curve.points == 0) return "";
  return std::string(curve_name) + ": " + std::to_string(curve.points) +
         (curve.points == 1 ? " interval" : " intervals") +
         format(", control thetas every %g degrees, the last at %g\n", curve.control_step,
                curve.last_control_theta);
}

std::string describe_run(const RunSummary& summary) {
  std::string text = "Report: " + summary.report.string() + "\n";
  text += "Unified data: " + summary.unified.string() + "\n";
  text += format("TT position %f: Q1 = %f, Q2 = %f\n", summary.tt_position, summary.q1, summary.q2);
  text += describe_unusual("Area", summary.area);
  text += describe_control_thetas("Area", summary.area);
  text += describe_unusual("A/R", summary.ratio);
  text += describe_control_thetas("A/R", summary.ratio);
  return text;
}

int run_command_line(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Options options;
  if (int status = parse(argc, argv, options, err); status != 0) return status;
  if (options.help) {
    std::fputs(kHelp, out);
    return 0;
  }
  if (options.version) {
    std::fputs("Oxmere (FlowPassageAnalysers) " PROJECT_VERSION "\n", out);
    return 0;
  }
  if (int status = check_folders(options, err); status != 0) return status;

  int cores = options.jobs;
  if (cores == 0) cores = std::max(1, int(std::thread::hardware_concurrency()));
  const bool show_summary = !options.quiet && (options.summary || isatty(fileno(err)) == 1);
  if (!options.folders.empty()) return run_folders(options, cores, show_summary, out, err);

  RunSummary summary;
  RunSetup setup;
  setup.messages = out;
  setup.threads = cores;
  const int status = run(setup, show_summary ? &summary : nullptr);
  if (show_summary && status == kComplete) std::fputs(describe_run(summary).c_str(), err);
  return status;
}

}  // namespace oxmere
