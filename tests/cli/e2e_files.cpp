// What a run leaves behind when its environment fails, on the real binaries
// of both programs: each fault of the table hits a folder that holds an
// earlier run's outputs (of another deck) and either leaves them exactly as
// they were, or, where the fault is no failure (a link at an output name),
// gives the new run's outputs whole.  No case touches a file outside the
// folder or leaves a new file in it.  Then signals at several moments, two
// runs in one folder while the deck changes, and a full small filesystem
// (root only).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fail_write.h"
#include "program_run.h"
#include "skip.h"

namespace {

using namespace flow_test;

struct Subject {
  const char* name;
  Program files;
  int complete;  // exit status of a complete run
  int failed;    // of a run that ended with an error
  std::string earlier_deck;
  std::string deck;           // the deck of the run under test
  std::string slow_deck;      // a deck whose run lasts long enough to be interrupted
  std::uintmax_t deck_bound;  // the longest deck read, in bytes
  std::string huge_deck;      // finite values whose results are not
  std::string huge_message;
};

void PrintTo(const Subject& s, std::ostream* os) { *os << s.name; }

// A Tarnwick deck of `points` stations on a gentle wave.
std::string tarnwick_deck(int points) {
  std::string text = "wave\ndeck\nfixture\n" + std::to_string(points) + "\n";
  char line[64];
  for (int i = 0; i < points; ++i) {
    std::snprintf(line, sizeof line, "%.6f %.6f\n", 360.0 * i / (points - 1),
                  100 + std::sin(i / 50.0));
    text += line;
  }
  return text + "AoverR\n2\n0 1\n360 1\nArea_factor\n1\nRatio_factor\n1\nTT_position\n100\n";
}

// An Oxmere deck of `intervals` intervals on both curves.
std::string oxmere_deck(int intervals) {
  std::string values;
  for (int i = 0; i <= intervals; ++i) values += std::to_string(100 + (i * 37) % 11) + "\n";
  return "wave\ndeck\nfixture\n" + std::to_string(intervals) + "\n" + values + "A/R title line\n" +
         std::to_string(intervals) + "\n" + values +
         "Area_factor\n1\nRatio_factor deviation\n1\nTT_position\n100\n";
}

std::string huge_tarnwick_deck() {
  std::string text = "huge\nvalues\ndeck\n37\n";
  for (int i = 0; i < 37; ++i)
    text += std::to_string(10 * i) + (i % 2 ? " 3.4e38\n" : " -3.4e38\n");
  return text + "AoverR\n2\n0 1\n360 1\nArea_factor\n1\nRatio_factor\n1\nTT_position\n100\n";
}

const Subject kSubjects[] = {
    {"Tarnwick",
     {TARNWICK_BINARY, "InputForTarnwickflow.dat", "Area_A_overR_Tarnwickflow.dat",
      "UnifiedData_Tarnwickflow.dat", TARNWICK_PRELOADABLE},
     0,
     1,
     read_file(TARNWICK_LINE_DECK),
     read_file(TARNWICK_EXAMPLE),
     tarnwick_deck(10000),
     // 2 x 1,000,000 + 12 lines of 1024 bytes.
     2'048'012'288,
     // Knots alternating +-3.4e38 10 degrees apart: the spline's second
     // derivatives (6 x 6.8e38 / 10^2 over the neighbours) leave the float
     // range, and so do the samples made from them.
     huge_tarnwick_deck(),
     "\n Error:- main() - the Area values are too large to analyse: a sample is not finite \n"},
    {"Oxmere",
     {OXMERE_BINARY, "InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat",
      "UnifiedData_Oxmereflow.dat", OXMERE_PRELOADABLE},
     1,
     2,
     read_file(OXMERE_EXAMPLE_7),
     read_file(OXMERE_EXAMPLE),
     oxmere_deck(360),
     // 2 x 360 + 14 lines of 1024 bytes.
     751'616,
     // Control values alternating +-1.7e308: the samples, weighted means of
     // them, stay finite; their second differences, over a step of 36/11
     // degrees squared, do not.
     "huge\nvalues\ndeck\n10\n" + std::string(5, ' ') +
         "1.7e308 -1.7e308 1.7e308 -1.7e308 1.7e308 -1.7e308 1.7e308 -1.7e308 1.7e308 -1.7e308 "
         "1.7e308\n"
         "AR\n2\n1 2 3\nAf\n1\nR f\n1\nTT x\n100\n",
     "\n Error:- main() - the Area values are too large to analyse: a second derivative is not "
     "finite \n"},
};

class Files : public ::testing::TestWithParam<Subject> {
 protected:
  // A folder (under a scratch parent that also holds a file "outside")
  // with an earlier complete run's outputs and the new deck in place.
  fs::path prepared(const std::string& part) {
    const Subject& s = GetParam();
    const fs::path parent = scratch_dir(part);
    const fs::path dir = parent / "run";
    fs::create_directories(dir);
    write_file(parent / "outside", kOutside);
    write_file(dir / s.files.deck, s.earlier_deck);
    const Outcome earlier = run_in(s.files, dir);
    EXPECT_EQ(earlier.status, s.complete);
    earlier_ = earlier;
    write_file(dir / s.files.deck, deck_);
    fs::remove(dir / "stdout.txt");
    return dir;
  }

  void SetUp() override {
    const Subject& s = GetParam();
    deck_ = s.deck;
    reference_ = run_deck(s.files, deck_, "reference");
    ASSERT_EQ(reference_.status, s.complete);
    ASSERT_NE(reference_.report, "");
  }

  // The folder holds the deck and both outputs and nothing else; the
  // outside file is as it was.
  void expect_nothing_else(const fs::path& dir, const std::string& what) {
    const Subject& s = GetParam();
    std::vector<std::string> expected = {s.files.deck, s.files.report, s.files.unified};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir), expected) << what;
    EXPECT_EQ(read_file(dir.parent_path() / "outside"), kOutside) << what;
  }

  static constexpr const char* kOutside = "a file outside the run's folder\n";
  std::string deck_;
  Outcome reference_, earlier_;
};

struct Fault {
  const char* name;
  std::function<void(const Subject&, const fs::path& dir)> prepare;  // may be empty
  std::string prefix;  // before the program in the shell command
  bool kept;           // the earlier outputs stay (else the new ones are whole)
  std::function<std::string(const Subject&, const Outcome& reference)> out;
};

// "could not write" and the reason for the first output longer than
// `limit` bytes, the report first, or "" when both fit.
std::string limit_message(const Subject& s, const Outcome& reference, std::size_t limit) {
  for (const auto& [name, bytes] : {std::pair{s.files.report, &reference.report},
                                    std::pair{s.files.unified, &reference.unified}}) {
    if (bytes->size() > limit) {
      return std::string("\n Error:- main() - could not write ") + name + " \n" + name +
             ": File too large\n";
    }
  }
  return "";
}

TEST_P(Files, EnvironmentFaultsLeaveTheEarlierOutputsOrGiveTheNewOnesWhole) {
  const Subject& s = GetParam();
  std::vector<Fault> faults = {
      {"missing deck",
       [](const Subject& s, const fs::path& dir) { fs::remove(dir / s.files.deck); }, "", true,
       [](const Subject& s, const Outcome&) {
         return std::string("File can't be open:\n") + s.files.deck +
                ": No such file or directory\n";
       }},
      {"report a symlink to a file outside",
       [](const Subject& s, const fs::path& dir) {
         fs::remove(dir / s.files.report);
         fs::create_symlink("../outside", dir / s.files.report);
       },
       "", false, [](const Subject&, const Outcome&) { return std::string(); }},
      {"unified data a hard link to a file outside",
       [](const Subject& s, const fs::path& dir) {
         fs::remove(dir / s.files.unified);
         fs::create_hard_link(dir.parent_path() / "outside", dir / s.files.unified);
       },
       "", false, [](const Subject&, const Outcome&) { return std::string(); }},
      {"report a symlink to the deck",
       [](const Subject& s, const fs::path& dir) {
         fs::remove(dir / s.files.report);
         fs::create_symlink(s.files.deck, dir / s.files.report);
       },
       "", false, [](const Subject&, const Outcome&) { return std::string(); }},
      {"the first write fails", nullptr, "", true,
       [](const Subject& s, const Outcome&) {
         return std::string("\n Error:- main() - could not write ") + s.files.report + " \n" +
                s.files.report + ": No space left on device\n";
       }},
  };
  // File-size limits below, between and above the two outputs' sizes (the
  // shell's ulimit -f counts blocks of 512 bytes).
  for (const std::size_t kib : {1, 8, 32, 64, 4096}) {
    const std::string message = limit_message(s, reference_, kib * 1024);
    faults.push_back({"file-size limit", nullptr, "ulimit -f " + std::to_string(2 * kib) + " && ",
                      !message.empty(),
                      [message](const Subject&, const Outcome&) { return message; }});
  }
  for (std::size_t k = 0; k < faults.size(); ++k) {
    const Fault& fault = faults[k];
    const std::string what = fault.name + std::string(" ") + fault.prefix;
    const fs::path dir = prepared("fault " + std::to_string(k));
    if (fault.prepare) fault.prepare(s, dir);
    const Outcome run = fault.name == std::string("the first write fails")
                            ? run_with_failing_write(s.files, dir, 1)
                            : run_in(s.files, dir, fault.prefix);
    fs::remove(dir / "stdout.txt");
    EXPECT_EQ(run.out, fault.out(s, reference_)) << what;
    if (fault.kept) {
      EXPECT_EQ(run.status, s.failed) << what;
      EXPECT_TRUE(run.report == earlier_.report) << what;
      EXPECT_TRUE(run.unified == earlier_.unified) << what;
      if (fault.name == std::string("missing deck")) write_file(dir / s.files.deck, deck_);
    } else {
      EXPECT_EQ(run.status, s.complete) << what;
      EXPECT_FALSE(fs::is_symlink(dir / s.files.report)) << what;
      EXPECT_TRUE(run.report == reference_.report) << what;
      EXPECT_TRUE(run.unified == reference_.unified) << what;
      EXPECT_EQ(read_file(dir / s.files.deck), deck_) << what;
    }
    expect_nothing_else(dir, what);
  }
}

// An output that cannot be put on the disk (its fsync fails) is named like
// one that cannot be written, and the earlier outputs stay.  Both outputs go
// to the disk together; where the report's fsync fails and the unified data
// file's first write fails too, the report, the first output, is named.
TEST_P(Files, AnOutputTheDiskRefusesIsNamedAndTheEarlierOutputsStay) {
  const Subject& s = GetParam();
  // The unified data file's first write: the first failing write whose run
  // names it.
  const fs::path probe = prepared("probe");
  long unified_first = 1;
  while (unified_first < 100 &&
         run_with_failing_write(s.files, probe, unified_first).out.find(s.files.unified) ==
             std::string::npos) {
    write_file(probe / s.files.deck, deck_);
    ++unified_first;
  }
  ASSERT_LT(unified_first, 100);
  struct Case {
    const char* what;
    int unnamed;  // the file whose fsync fails: the program's Kth new file
    long nth;     // and this write to a file fails (0: none)
    const char* named;
  };
  const Case cases[] = {
      {"the report's fsync", 1, 0, s.files.report},
      {"the unified data file's fsync", 2, 0, s.files.unified},
      {"the report's fsync, then a unified write", 1, unified_first, s.files.report}};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const fs::path dir = prepared("case " + std::to_string(k));
    const std::string command = "sh -c \"cd '" + dir.string() + "' && exec '" +
                                s.files.preloadable + "'\" > '" + dir.string() +
                                "/stdout.txt' 2> '" + dir.string() + ".err'";
    FailWrite fail;
    fail.at = 0;
    fail.unnamed = c.unnamed;
    fail.fsync = true;
    fail.nth = c.nth;
    const FailedWriteRun run = run_with_failing_write(command, fail, dir.string() + ".writes");
    EXPECT_EQ(run.status, s.failed) << c.what;
    EXPECT_EQ(read_file(dir / "stdout.txt"), std::string("\n Error:- main() - could not write ") +
                                                 c.named + " \n" + c.named +
                                                 ": Input/output error\n")
        << c.what;
    fs::remove(dir / "stdout.txt");
    EXPECT_TRUE(read_file(dir / s.files.report) == earlier_.report) << c.what;
    EXPECT_TRUE(read_file(dir / s.files.unified) == earlier_.unified) << c.what;
    expect_nothing_else(dir, c.what);
  }
}

pid_t start(const Subject& s, const fs::path& dir) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    freopen("/dev/null", "w", stdout);
    execl(s.files.binary, s.files.binary, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

int wait_for(pid_t child) {
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
  }
  return raw;
}

// INT, TERM or HUP at any moment: the run either ends by the signal with
// the earlier outputs as they were, or has completed with the new ones;
// never one of each, and no new file is left.
TEST_P(Files, ASignalAtAnyMomentLeavesOneRunsOutputs) {
  const Subject& s = GetParam();
  deck_ = s.slow_deck;
  reference_ = run_deck(s.files, deck_, "slow reference");
  ASSERT_EQ(reference_.status, s.complete);
  int interrupted = 0;
  const std::pair<int, int> moments[] = {{SIGTERM, 0},  {SIGINT, 5},   {SIGHUP, 20},
                                         {SIGTERM, 60}, {SIGINT, 150}, {SIGTERM, 400},
                                         {SIGHUP, 3000}};
  for (const auto& [signal_number, ms] : moments) {
    const std::string what =
        "signal " + std::to_string(signal_number) + " after " + std::to_string(ms) + " ms";
    const fs::path dir = prepared("signal " + std::to_string(ms));
    const pid_t child = start(s, dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    kill(child, signal_number);
    const int raw = wait_for(child);
    const std::string report = read_file(dir / s.files.report);
    const std::string unified = read_file(dir / s.files.unified);
    if (WIFSIGNALED(raw)) {
      // Ended by the signal: the earlier outputs, or -- where the signal came
      // while the new ones were being put in place, which it waits for --
      // the whole new ones; never one of each.
      ++interrupted;
      EXPECT_EQ(WTERMSIG(raw), signal_number) << what;
      const bool earlier = report == earlier_.report && unified == earlier_.unified;
      const bool whole_new = report == reference_.report && unified == reference_.unified;
      EXPECT_TRUE(earlier || whole_new) << what;
    } else {
      EXPECT_EQ(WEXITSTATUS(raw), s.complete) << what;
      EXPECT_TRUE(report == reference_.report) << what;
      EXPECT_TRUE(unified == reference_.unified) << what;
    }
    expect_nothing_else(dir, what);
  }
  EXPECT_GT(interrupted, 0);
}

// Two runs in one folder, the deck replaced between their starts: both
// outputs always come from one run, whichever read its deck last.
TEST_P(Files, TwoRunsInOneFolderLeaveOneRunsOutputs) {
  const Subject& s = GetParam();
  const Outcome slow = run_deck(s.files, s.slow_deck, "slow reference");
  ASSERT_EQ(slow.status, s.complete);
  for (const int ms : {0, 2, 10, 40}) {
    const std::string what = "second run after " + std::to_string(ms) + " ms";
    const fs::path dir = scratch_dir("two runs " + std::to_string(ms));
    write_file(dir / s.files.deck, s.slow_deck);
    const pid_t first = start(s, dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    write_file(dir / "next", deck_);
    fs::rename(dir / "next", dir / s.files.deck);  // the deck changes at once, whole
    const pid_t second = start(s, dir);
    const int first_raw = wait_for(first), second_raw = wait_for(second);
    EXPECT_TRUE(WIFEXITED(first_raw) && WEXITSTATUS(first_raw) == s.complete) << what;
    EXPECT_TRUE(WIFEXITED(second_raw) && WEXITSTATUS(second_raw) == s.complete) << what;
    const std::string report = read_file(dir / s.files.report);
    const std::string unified = read_file(dir / s.files.unified);
    const bool slow_run = report == slow.report && unified == slow.unified;
    const bool new_run = report == reference_.report && unified == reference_.unified;
    EXPECT_TRUE(slow_run || new_run) << what;
  }
}

// A full disk, on a small filesystem mounted for the test: the report does
// not fit, so the run says so and the earlier (small) outputs stay.
TEST_P(Files, AFullFilesystemLeavesTheEarlierOutputs) {
  const Subject& s = GetParam();
  if (geteuid() != 0) SKIP_OUTSIDE_CI("mounting a small filesystem needs root");
  const fs::path dir = scratch_dir("small filesystem");
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
    SKIP_OUTSIDE_CI("a small filesystem could not be mounted here: " << std::strerror(errno));
  }
  struct Unmount {
    const fs::path& dir;
    ~Unmount() { umount(dir.c_str()); }
  } unmount{dir};
  write_file(dir / s.files.deck, s.earlier_deck);
  const Outcome earlier = run_in(s.files, dir);
  ASSERT_EQ(earlier.status, s.complete);
  const std::string big =
      s.files.deck == std::string("InputForTarnwickflow.dat") ? tarnwick_deck(4000) : s.slow_deck;
  write_file(dir / s.files.deck, big);
  const Outcome run = run_in(s.files, dir);
  fs::remove(dir / "stdout.txt");
  EXPECT_EQ(run.status, s.failed);
  EXPECT_EQ(run.out, std::string("\n Error:- main() - could not write ") + s.files.report + " \n" +
                         s.files.report + ": No space left on device\n");
  EXPECT_TRUE(run.report == earlier.report);
  EXPECT_TRUE(run.unified == earlier.unified);
  std::vector<std::string> expected = {s.files.deck, s.files.report, s.files.unified};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir), expected);
}

// A deck longer than the longest the point limit allows is refused before
// it is read, as a deck error: both outputs are put in place, empty.  A
// regular file by its size; a device as soon as the read passes the bound.
TEST_P(Files, ADeckLongerThanTheBoundIsRefusedUnread) {
  const Subject& s = GetParam();
  const std::string name = s.files.binary == std::string(TARNWICK_BINARY) ? "Tarnwick" : "Oxmere";
  const std::string refused = "\n Error:- main() - " + std::string(s.files.deck) +
                              " is larger than any deck " + name + " reads (" +
                              std::to_string(s.deck_bound) + " bytes) \n";
  const fs::path dir = scratch_dir("long deck");
  write_file(dir / s.files.deck, s.deck);
  fs::resize_file(dir / s.files.deck, s.deck_bound + 1);  // sparse: nothing is written
  Outcome run = run_in(s.files, dir);
  EXPECT_EQ(run.status, s.failed);
  EXPECT_EQ(run.out, refused);
  EXPECT_TRUE(fs::is_regular_file(dir / s.files.report) && run.report.empty());
  EXPECT_TRUE(fs::is_regular_file(dir / s.files.unified) && run.unified.empty());
  if (name == "Oxmere") {  // a device that never ends; and a deck of the bound itself is read
    fs::remove(dir / s.files.deck);
    fs::create_symlink("/dev/zero", dir / s.files.deck);
    run = run_in(s.files, dir);
    EXPECT_EQ(run.status, s.failed);
    EXPECT_EQ(run.out, refused);
    fs::remove(dir / s.files.deck);
    write_file(dir / s.files.deck, s.deck + std::string(s.deck_bound - s.deck.size(), ' '));
    EXPECT_EQ(run_in(s.files, dir).status, s.complete);
  }
}

// Finite deck values whose results are not finite end the run with an
// error naming the curve; the report keeps what was written, the unified
// data file is empty.
TEST_P(Files, ResultsTooLargeToAnalyseEndTheRun) {
  const Subject& s = GetParam();
  const Outcome run = run_deck(s.files, s.huge_deck);
  EXPECT_EQ(run.status, s.failed);
  EXPECT_EQ(run.out, s.huge_message);
  EXPECT_NE(run.report, "");
  EXPECT_EQ(run.unified, "");
}

// Help and version text that cannot reach standard output: status 2 and a
// line that says so.
TEST_P(Files, HelpAndVersionToAFullDeviceAreAnError) {
  const Subject& s = GetParam();
  if (!fs::exists("/dev/full")) SKIP_OUTSIDE_CI("no /dev/full here");
  const std::string name = s.files.binary == std::string(TARNWICK_BINARY) ? "Tarnwick" : "Oxmere";
  const fs::path err = scratch_dir("full") / "err";
  for (const char* option : {"--help", "--version"}) {
    const std::string command = std::string("'") + s.files.binary + "' " + option +
                                " > /dev/full 2> '" + err.string() + "'";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << option;
    EXPECT_EQ(read_file(err),
              name + ": could not write to standard output: No space left on device\n")
        << option;
  }
}

// Folder names are shown with their control characters escaped, so that no
// name can print a status line of its own; a folder that cannot be reached
// is named with the system's reason.
TEST_P(Files, FolderNamesAreShownSafely) {
  const Subject& s = GetParam();
  const std::string name = s.files.binary == std::string(TARNWICK_BINARY) ? "Tarnwick" : "Oxmere";
  const fs::path dir = scratch_dir("names");
  const std::string tricky = "a\nb: complete\n\x1b[2Jc";
  fs::create_directories(dir / tricky);
  write_file(dir / tricky / s.files.deck, s.deck);
  const Command run = run_command(s.files.binary, dir, {tricky});
  EXPECT_EQ(run.status, s.complete);
  EXPECT_EQ(run.err, "a\\nb: complete\\n\\x1b[2Jc: complete\n");
  fs::create_symlink("loop", dir / "loop");
  const std::string long_name(5000, 'x');
  const std::pair<std::string, std::string> unreachable[] = {
      {"loop", "Too many levels of symbolic links"}, {long_name, "File name too long"}};
  for (const auto& [folder, reason] : unreachable) {
    const Command refused = run_command(s.files.binary, dir, {folder});
    EXPECT_EQ(refused.status, 2) << reason;
    EXPECT_EQ(refused.err, name + ": cannot reach folder " + folder + ": " + reason + " (see " +
                               name + " --help)\n");
  }
}

// The file-fault tests run the copy of each program that takes a preloaded
// library; it must behave as the program itself, byte for byte, on a
// complete run, a deck error and an analysis error.  Only where the
// programs are static: otherwise the tests preload into the programs
// themselves and there is no copy.
#ifdef PRELOADABLE_COPIES
TEST_P(Files, ThePreloadableCopyRunsAsTheProgram) {
  const Subject& s = GetParam();
  ASSERT_NE(s.files.preloadable, nullptr);
  ASSERT_NE(s.files.preloadable, std::string(s.files.binary));
  Program copy = s.files;
  copy.binary = s.files.preloadable;
  const std::pair<const char*, std::string> decks[] = {
      {"complete", s.deck}, {"deck error", "a title\nand no more\n"}, {"too large", s.huge_deck}};
  for (const auto& [what, deck] : decks) {
    const Outcome program = run_deck(s.files, deck, std::string(what) + " program");
    const Outcome preloadable = run_deck(copy, deck, std::string(what) + " copy");
    EXPECT_EQ(preloadable.status, program.status) << what;
    EXPECT_EQ(preloadable.out, program.out) << what;
    EXPECT_EQ(preloadable.err, program.err) << what;
    EXPECT_TRUE(preloadable.report == program.report) << what;
    EXPECT_TRUE(preloadable.unified == program.unified) << what;
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Programs, Files, ::testing::ValuesIn(kSubjects),
                         [](const ::testing::TestParamInfo<Subject>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
