// What a run leaves behind when its environment fails, on the real binaries
// of both programs: each fault of the table hits a folder that holds an
// earlier run's outputs (of another deck) and either leaves them exactly as
// they were, or, where the fault is no failure (a link at an output name),
// gives the new run's outputs whole.  No case touches a file outside the
// folder or leaves a new file in it.  Then signals at several moments, two
// runs in one folder while the deck changes, a run while a reader holds the
// folder's lock, earlier outputs the user may not write (run as a user
// without privileges), the order of the fsyncs and renames, a filesystem
// without unnamed files, a signal between the renames of one run, and a
// full small filesystem (root only).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fail_write.h"
#include "program_run.h"
#include "skip.h"
#include "wave_deck.h"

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
     tarnwick_wave_deck(10000),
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

pid_t start(const Subject& s, const fs::path& dir, const fs::path& err = {}) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    freopen("/dev/null", "w", stdout);
    if (!err.empty()) freopen(err.c_str(), "w", stderr);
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

// The lines of a file, each without its line end.
std::vector<std::string> lines_in(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Starts the program's preloadable copy in `dir` with fail_write.cpp
// preloaded and the variables `environment` ("NAME=VALUE") set.
pid_t start_preloaded(const Subject& s, const fs::path& dir,
                      const std::vector<std::string>& environment, const char* option = nullptr) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    freopen("/dev/null", "w", stdout);
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    setenv("LD_PRELOAD", FAIL_WRITE_LIBRARY, 1);
    for (const std::string& pair : environment) {
      const std::size_t equals = pair.find('=');
      setenv(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str(), 1);
    }
    execl(s.files.preloadable, s.files.preloadable, option, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Whether the process's main thread is waiting in flock(2) now.
bool waiting_in_flock(pid_t process) {
  long number = -1;
  std::ifstream in("/proc/" + std::to_string(process) + "/syscall");
  return (in >> number) && number == SYS_flock;
}

// A run waits for its folder's lock while a reader holds it shared, as
// flowplot does while it reads a run's files, and writes nothing meanwhile:
// otherwise the reader could draw a report and a unified data file of two
// runs.  Once the reader lets go, the run goes on and completes.
TEST_P(Files, ARunWaitsWhileAReaderHoldsTheFolder) {
  const Subject& s = GetParam();
  const fs::path dir = prepared("reader");
  const int reader = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH), 0);
  const fs::path err = dir.string() + ".err";
  const pid_t child = start(s, dir, err);
  // Until the run is seen waiting in flock (it tries without waiting for a
  // second first), or for four seconds, far longer than the run takes
  // unlocked.
  int raw = 0;
  bool ended = false;
  for (int i = 0; i < 400 && !ended && !waiting_in_flock(child); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = waitpid(child, &raw, WNOHANG) == child;
  }
  EXPECT_FALSE(ended) << "the run went on while a reader held the folder's lock";
  // A reader that comes now queues behind the waiting run: the run holds
  // the deck's lock, which a reader takes (shared) before the folder's.
  const int next_reader = open((dir / s.files.deck).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(next_reader, 0);
  EXPECT_NE(flock(next_reader, LOCK_SH | LOCK_NB), 0) << "a new reader went before the run";
  close(next_reader);
  EXPECT_TRUE(read_file(dir / s.files.report) == earlier_.report);
  EXPECT_TRUE(read_file(dir / s.files.unified) == earlier_.unified);
  expect_nothing_else(dir, "while the reader holds the lock");
  flock(reader, LOCK_UN);
  close(reader);
  if (!ended) raw = wait_for(child);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == s.complete);
  EXPECT_TRUE(read_file(dir / s.files.report) == reference_.report);
  EXPECT_TRUE(read_file(dir / s.files.unified) == reference_.unified);
  expect_nothing_else(dir, "after the reader let go");
  // The wait was said, once, on standard error.
  const std::string said = read_file(err);
  EXPECT_EQ(occurrences(said, ".: waiting for the folder, which another run or a reader holds\n"),
            1u)
      << said;
}

// The user a test runs a program as where it needs one without
// privileges: nobody where the tests run as root, else the user running
// them.
constexpr uid_t kNobody = 65534;
uid_t unprivileged_uid() { return geteuid() == 0 ? kNobody : geteuid(); }
gid_t unprivileged_gid() { return geteuid() == 0 ? kNobody : getegid(); }

// Where that user's runs happen: a fresh folder in the system's temporary
// folder, which every user can reach, however private the folders that
// hold the build are; removed when the tests end.
class UnprivilegedArea {
 public:
  UnprivilegedArea() {
    std::string pattern = (fs::temp_directory_path() / "flow-unprivileged-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    fs::permissions(root_, fs::perms(0755));
  }
  ~UnprivilegedArea() {
    std::error_code ignored;  // the tests are over: nothing to report to
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

const fs::path& unprivileged_root() {
  static const UnprivilegedArea area;
  return area.root();
}

// A scratch folder of the running test in that area.
fs::path unprivileged_scratch(const std::string& part) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = unprivileged_root() / (std::string(info->test_suite_name()) + "." + info->name());
  dir /= part;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs `binary` in `dir` as that user, standard output to `out` and
// standard error to `err`; the wait status.  The program run is a copy in
// the area, which that user can reach.
int run_unprivileged(const char* binary, const fs::path& dir, const fs::path& out,
                     const fs::path& err) {
  const fs::path program = unprivileged_root() / fs::path(binary).filename();
  if (!fs::exists(program)) fs::copy_file(binary, program);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                           setuid(kNobody) != 0 || geteuid() == 0)) {
      _exit(125);
    }
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || err_fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return wait_for(child);
}

// A run that replaces its earlier outputs keeps their modes (a report kept
// private stays private) and, run by root, their owner and group; outputs
// new to the folder take the usual mode.
TEST_P(Files, ReplacedOutputsKeepTheEarlierModeOwnerAndGroup) {
  const Subject& s = GetParam();
  const fs::path dir = scratch_dir("kept mode");
  write_file(dir / s.files.deck, s.deck);
  ASSERT_EQ(run_in(s.files, dir).status, s.complete);
  const auto mode_of = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
  };
  ASSERT_EQ(chmod((dir / s.files.report).c_str(), 0600), 0);
  ASSERT_EQ(chmod((dir / s.files.unified).c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / s.files.report).c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(run_in(s.files, dir).status, s.complete);
  const struct stat report = mode_of(dir / s.files.report);
  const struct stat unified = mode_of(dir / s.files.unified);
  EXPECT_EQ(report.st_mode & 07777, 0600u);
  EXPECT_EQ(unified.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(report.st_uid, 65534u);
    EXPECT_EQ(report.st_gid, 65534u);
    EXPECT_EQ(unified.st_uid, 0u);
  }
  EXPECT_EQ(read_file(dir / s.files.report).empty(), false);
}

// An earlier output that the user may not write is not replaced, even
// though the folder would let a rename replace it: the run says the file
// cannot be opened, with the system's reason, and leaves both earlier
// outputs as they were; so does a folder the user may not write.  Root may
// write anything, so the runs are made as a user without privileges, in a
// folder that user owns.
TEST_P(Files, AnOutputTheUserMayNotWriteLeavesTheEarlierOutputs) {
  const Subject& s = GetParam();
  const auto cannot_open = [](const char* name) {
    return std::string("File can't be open:\n") + name + ": Permission denied\n";
  };
  struct Case {
    const char* what;
    std::vector<const char*> read_only;  // names in the folder made read-only ("." the folder)
    std::string out;
  };
  const Case cases[] = {
      {"the report read-only", {s.files.report}, cannot_open(s.files.report)},
      {"the unified data file read-only", {s.files.unified}, cannot_open(s.files.unified)},
      {"both read-only",
       {s.files.report, s.files.unified},
       cannot_open(s.files.report) + cannot_open(s.files.unified)},
      {"the folder read-only", {"."}, cannot_open(s.files.report) + cannot_open(s.files.unified)},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const fs::path parent = unprivileged_scratch("unprivileged " + std::to_string(k));
    const fs::path dir = parent / "run";
    fs::create_directories(dir);
    write_file(dir / s.files.deck, s.earlier_deck);
    for (const fs::path& path : {parent, dir, dir / s.files.deck}) {
      ASSERT_EQ(chown(path.c_str(), unprivileged_uid(), unprivileged_gid()), 0) << path;
    }
    const fs::path out = parent / "out", err = parent / "err";
    int raw = run_unprivileged(s.files.binary, dir, out, err);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == s.complete) << c.what << ": " << raw;
    const std::string report = read_file(dir / s.files.report);
    const std::string unified = read_file(dir / s.files.unified);
    write_file(dir / s.files.deck, deck_);
    for (const char* name : c.read_only) {
      fs::permissions(dir / name, std::string(name) == "." ? fs::perms(0555) : fs::perms(0444));
    }
    raw = run_unprivileged(s.files.binary, dir, out, err);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == s.failed) << c.what << ": " << raw;
    EXPECT_EQ(read_file(out), c.out) << c.what;
    EXPECT_TRUE(only_notes(read_file(err))) << c.what;
    EXPECT_TRUE(read_file(dir / s.files.report) == report) << c.what;
    EXPECT_TRUE(read_file(dir / s.files.unified) == unified) << c.what;
    std::vector<std::string> expected = {s.files.deck, s.files.report, s.files.unified};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir), expected) << c.what;
    for (const char* name : c.read_only) {
      EXPECT_EQ(fs::status(dir / name).permissions(),
                std::string(name) == "." ? fs::perms(0555) : fs::perms(0444))
          << c.what << ": " << name;
      // As they were, so that a later run can clear the folder.
      fs::permissions(dir / name, std::string(name) == "." ? fs::perms(0755) : fs::perms(0644));
    }
  }
}

// A folder the user may write and search but not list (mode 0333) is
// still a folder a run works in: the deck, the outputs and the results
// reached through it by name.  Run as a user without privileges, to whom
// the mode applies.
TEST_P(Files, AFolderTheUserMayNotListStillRuns) {
  const Subject& s = GetParam();
  const fs::path parent = unprivileged_scratch("write and search only");
  const fs::path dir = parent / "run";
  fs::create_directories(dir);
  write_file(dir / s.files.deck, deck_);
  for (const fs::path& path : {parent, dir, dir / s.files.deck}) {
    ASSERT_EQ(chown(path.c_str(), unprivileged_uid(), unprivileged_gid()), 0) << path;
  }
  fs::permissions(dir, fs::perms(0333));
  const fs::path out = parent / "out", err = parent / "err";
  const int raw = run_unprivileged(s.files.binary, dir, out, err);
  fs::permissions(dir, fs::perms(0755));
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == s.complete) << raw << read_file(out);
  EXPECT_EQ(read_file(out), "");
  EXPECT_TRUE(read_file(dir / s.files.report) == reference_.report);
  EXPECT_TRUE(read_file(dir / s.files.unified) == reference_.unified);
}

// A FIFO or a device at the deck's name is refused at once, never read or
// waited for: a FIFO nobody writes would hold the folder's lock for ever,
// /dev/zero would be read to the deck's size bound.  The earlier outputs
// stay.  (A time limit on each run turns a wait into a failure here.)
TEST_P(Files, ADeckThatIsNotARegularFileIsRefusedAtOnce) {
  const Subject& s = GetParam();
  for (const char* kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    const fs::path dir = prepared(std::string("not a file ") + kind);
    fs::remove(dir / s.files.deck);
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(mkfifo((dir / s.files.deck).c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", dir / s.files.deck);
    }
    const fs::path out = dir.string() + ".out";
    const std::string command = "cd '" + dir.string() + "' && timeout 20 '" + s.files.binary +
                                "' > '" + out.string() + "' 2>/dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << raw;
    EXPECT_EQ(WEXITSTATUS(raw), s.failed);
    EXPECT_EQ(read_file(out),
              std::string("File can't be open:\n") + s.files.deck + ": not a regular file\n");
    EXPECT_TRUE(read_file(dir / s.files.report) == earlier_.report);
    EXPECT_TRUE(read_file(dir / s.files.unified) == earlier_.unified);
  }
}

// Both outputs, then both renames, then the folder: once the run has
// ended, a power cut can bring back neither the earlier names nor a name
// without its bytes.  The preloaded library's trace of the run's fsyncs and
// renames shows that order.
TEST_P(Files, TheFolderReachesTheDiskAfterTheRenames) {
  const Subject& s = GetParam();
  const fs::path dir = prepared("trace");
  const fs::path trace = dir.string() + ".trace";
  fs::remove(trace);
  FailWrite fail;
  fail.at = 0;
  fail.trace = trace.string();
  const std::string command =
      "sh -c \"cd '" + dir.string() + "' && exec '" + s.files.preloadable + "'\" > /dev/null";
  ASSERT_EQ(run_with_failing_write(command, fail, dir.string() + ".writes").status, s.complete);
  EXPECT_TRUE(read_file(dir / s.files.report) == reference_.report);
  // Each line as the step it is: a file's fsync, a rename onto an output's
  // name (from its pending name beside it), the folder's fsync.  Both new
  // files are on the disk, under their pending names (given to the unnamed
  // files by a link) and with the commit's record, before the first rename;
  // the new names are on the disk before the record goes.
  std::vector<std::string> steps;
  const std::string folder = fs::canonical(dir).string();
  for (const std::string& line : lines_in(trace)) {
    const std::string folder_sync = "fsync folder ";
    std::istringstream words(line);
    std::string verb, from, to;
    words >> verb >> from >> to;  // output names have no blanks
    if (line.rfind("fsync file ", 0) == 0) {
      steps.push_back("fsync a file");
    } else if (line.rfind(folder_sync, 0) == 0) {
      const std::string path = line.substr(folder_sync.size());
      steps.push_back(path == folder ? "fsync the folder" : "fsync " + path);
    } else if (verb == "rename") {
      const bool pending = from == "." + to + ".pending";
      steps.push_back("rename " + std::string(pending ? "" : from + " ") + "to " + to);
    } else {
      steps.push_back(line);
    }
  }
  const std::vector<std::string> expected = {"fsync a file",
                                             "fsync a file",
                                             "fsync the folder",
                                             std::string("rename to ") + s.files.report,
                                             std::string("rename to ") + s.files.unified,
                                             "fsync the folder"};
  EXPECT_EQ(steps, expected) << read_file(trace);
}

// Where the filesystem has no unnamed files, each output is written under
// a fresh hidden name beside its own.  A run whose write fails at any
// position, or whose output cannot be put on the disk, removes that file
// again: the folder holds the earlier outputs and nothing else.  A complete
// run renames both hidden files over their names.
TEST_P(Files, WithoutUnnamedFilesAFailedRunLeavesNoTemporaryFile) {
  const Subject& s = GetParam();
  const std::string preloadable = s.files.preloadable;
  const auto run = [&](const fs::path& dir, FailWrite fail) {
    fail.no_tmpfile = true;
    fail.trace = dir.string() + ".trace";
    fs::remove(fail.trace);
    const std::string command = "sh -c \"cd '" + dir.string() + "' && exec '" + preloadable +
                                "'\" > '" + dir.string() + ".out'";
    return run_with_failing_write(command, fail, dir.string() + ".writes").status;
  };
  // The Nth write of the run fails, N from 1 until the run has no Nth
  // write and completes.
  long n = 1;
  for (; n < 200; ++n) {
    const std::string what = "write " + std::to_string(n) + " fails";
    const fs::path dir = prepared("write " + std::to_string(n));
    FailWrite fail;
    fail.at = 0;
    fail.nth = n;
    const int status = run(dir, fail);
    expect_nothing_else(dir, what);
    if (status == s.complete) {
      EXPECT_TRUE(read_file(dir / s.files.report) == reference_.report) << what;
      EXPECT_TRUE(read_file(dir / s.files.unified) == reference_.unified) << what;
      // Both were written under a fresh name, given their pending names,
      // then renamed over their own.
      std::vector<std::string> renames;
      for (const std::string& line : lines_in(dir.string() + ".trace")) {
        if (line.rfind("rename ", 0) == 0) renames.push_back(line);
      }
      ASSERT_EQ(renames.size(), 4u) << read_file(dir.string() + ".trace");
      const std::string report = s.files.report, unified = s.files.unified;
      EXPECT_EQ(renames[0].rfind("rename ." + report + ".", 0), 0u);
      EXPECT_EQ(renames[1].rfind("rename ." + unified + ".", 0), 0u);
      EXPECT_EQ(renames[0].substr(renames[0].find(' ', 7) + 1), "." + report + ".pending");
      EXPECT_EQ(renames[1].substr(renames[1].find(' ', 7) + 1), "." + unified + ".pending");
      EXPECT_EQ(renames[2], "rename ." + report + ".pending " + report);
      EXPECT_EQ(renames[3], "rename ." + unified + ".pending " + unified);
      break;
    }
    EXPECT_EQ(status, s.failed) << what;
    EXPECT_TRUE(read_file(dir / s.files.report) == earlier_.report) << what;
    EXPECT_TRUE(read_file(dir / s.files.unified) == earlier_.unified) << what;
  }
  EXPECT_GT(n, 2) << "the run made fewer writes than its two outputs";
  EXPECT_LT(n, 200);
  // An output's fsync fails: that file, chosen by its name, goes too.
  for (const char* name : {s.files.report, s.files.unified}) {
    const fs::path dir = prepared(std::string("fsync ") + name);
    FailWrite fail;
    fail.name = name;
    fail.at = 0;
    fail.fsync = true;
    EXPECT_EQ(run(dir, fail), s.failed) << name;
    EXPECT_EQ(read_file(dir.string() + ".out"),
              std::string("\n Error:- main() - could not write ") + name + " \n" + name +
                  ": Input/output error\n")
        << name;
    EXPECT_TRUE(read_file(dir / s.files.report) == earlier_.report) << name;
    EXPECT_TRUE(read_file(dir / s.files.unified) == earlier_.unified) << name;
    expect_nothing_else(dir, std::string("fsync of ") + name + " fails");
  }
}

// A signal that comes between the renames of one run's outputs waits for
// the second: the run ends by the signal with both new outputs in place,
// never the new report beside the earlier unified data file.  The
// preloaded library holds the run after its first rename until the
// signal has come.
TEST_P(Files, ASignalBetweenTheRenamesWaitsForTheSecond) {
  const Subject& s = GetParam();
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string what = "signal " + std::to_string(signal_number);
    const fs::path dir = prepared(what);
    const fs::path trace = dir.string() + ".trace";
    fs::remove(trace);
    const pid_t child = start_preloaded(
        s, dir, {"FLOW_FAIL_WRITE_TRACE=" + trace.string(), "FLOW_FAIL_WRITE_RENAME_PAUSE=1000"});
    int raw = 0;
    bool ended = false, paused = false;
    for (int i = 0; i < 6000 && !ended && !paused; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::vector<std::string> lines = lines_in(trace);
      paused = std::find(lines.begin(), lines.end(), "paused") != lines.end();
      ended = !paused && waitpid(child, &raw, WNOHANG) == child;
    }
    ASSERT_TRUE(paused) << what << ": the run never reached its first rename";
    // The report was renamed over its name, the unified data file not yet.
    const std::vector<std::string> lines = lines_in(trace);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("rename ", 0) == 0; }),
              1)
        << what << ": " << read_file(trace);
    kill(child, signal_number);
    raw = wait_for(child);
    // It ends by the signal once the commit is done, or, where the run's
    // own end comes first on a loaded machine, complete: either way with
    // both new outputs.
    EXPECT_TRUE((WIFSIGNALED(raw) && WTERMSIG(raw) == signal_number) ||
                (WIFEXITED(raw) && WEXITSTATUS(raw) == s.complete))
        << what << ": " << raw;
    EXPECT_TRUE(read_file(dir / s.files.report) == reference_.report) << what;
    EXPECT_TRUE(read_file(dir / s.files.unified) == reference_.unified) << what;
    expect_nothing_else(dir, what);
  }
}

// Starts the preloaded program in `dir` on `args`, its standard output and
// error into files beside `dir`, with unnamed files refused as on a
// filesystem that has none.
pid_t start_without_unnamed_files(const Subject& s, const fs::path& dir,
                                  const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(s.files.preloadable)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string out = dir.string() + ".out", err = dir.string() + ".err";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    freopen(out.c_str(), "w", stdout);
    freopen(err.c_str(), "w", stderr);
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    setenv("LD_PRELOAD", FAIL_WRITE_LIBRARY, 1);
    setenv("FLOW_FAIL_WRITE_NO_TMPFILE", "1", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// The hidden files in the folders: new files under their fresh names
// (".NAME.XXXXXXXX.new") or their pending names (".NAME.pending"), and
// commit records.
std::vector<fs::path> temporary_files_in(const std::vector<fs::path>& folders) {
  std::vector<fs::path> found;
  for (const fs::path& folder : folders)
    for (const std::string& name : names_in(folder))
      if (name[0] == '.') found.push_back(folder / name);
  return found;
}

// A call on 1,000 folders at once, on a filesystem without unnamed files
// (so every output is written under a hidden name of its own), interrupted
// while those names exist and at later moments: it ends by the signal or
// completes, and no folder keeps a hidden file, however many were being
// made or written when the signal came.
TEST_P(Files, AnInterruptedCallOnAThousandFoldersLeavesNoNamedTemporaryFile) {
  const Subject& s = GetParam();
  const fs::path parent = scratch_dir("thousand folders");
  std::vector<fs::path> folders;
  std::vector<std::string> args = {"-j", "400", "--quiet"};
  for (int k = 0; k < 1000; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", k);
    folders.push_back(parent / name);
    args.emplace_back(name);
    fs::create_directories(folders.back());
    write_file(folders.back() / s.files.deck, deck_);
  }
  struct Moment {
    int signal_number;
    int ms;  // after the first hidden file is seen
  };
  int interrupted = 0;
  for (const Moment m :
       {Moment{SIGINT, 0}, Moment{SIGTERM, 20}, Moment{SIGHUP, 100}, Moment{SIGINT, 400}}) {
    const std::string what =
        "signal " + std::to_string(m.signal_number) + " at " + std::to_string(m.ms) + " ms";
    for (const fs::path& folder : folders)
      for (const std::string& name : names_in(folder))
        if (name != s.files.deck) fs::remove(folder / name);
    const pid_t child = start_without_unnamed_files(s, parent, args);
    int raw = 0;
    bool ended = false, seen = false;
    for (int i = 0; i < 20000 && !seen && !ended; ++i) {
      seen = !temporary_files_in({folders.front(), folders[500], folders.back()}).empty();
      ended = !seen && waitpid(child, &raw, WNOHANG) == child;
    }
    ASSERT_FALSE(ended) << what << ": the call ended before any hidden file was seen";
    std::this_thread::sleep_for(std::chrono::milliseconds(m.ms));
    kill(child, m.signal_number);
    raw = wait_for(child);
    if (WIFSIGNALED(raw)) {
      ++interrupted;
      EXPECT_EQ(WTERMSIG(raw), m.signal_number) << what;
    } else {
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == s.complete) << what << ": " << raw;
    }
    const std::vector<fs::path> left = temporary_files_in(folders);
    EXPECT_TRUE(left.empty()) << what << ": " << left.size() << " hidden files left, as "
                              << left.front();
    for (const fs::path& folder : folders) {
      std::vector<std::string> names = names_in(folder);
      std::erase_if(names, [&](const std::string& name) {
        return name == s.files.deck || name == s.files.report || name == s.files.unified;
      });
      EXPECT_TRUE(names.empty()) << what << ": " << folder << " holds " << names.front();
      if (!names.empty()) break;
    }
  }
  EXPECT_GT(interrupted, 0);
}

// A kill (or a power cut) in the middle of a commit: once the commit's
// record is on the disk, flowplot draws the new report, unified data file
// and results file together even though only the report has its name yet,
// and the folder's next run (even one that fails at once, its deck gone)
// completes the renames first.  Before the record (where new files have
// fresh names, the report already under its pending name), the earlier set
// stands for both, and the next run removes what the cut-short run left.
TEST_P(Files, AKillInTheCommitLeavesOneWholeSet) {
  const Subject& s = GetParam();
  struct Case {
    const char* what;
    bool no_tmpfile;  // which rename the kill follows: the report's over its name,
                      // or its pending name where new files have fresh names
    bool committed;   // the record was made: the new set stands
  };
  const Case cases[] = {{"after the first rename over a name", false, true},
                        {"before the record", true, false}};
  for (const Case& c : cases) {
    const fs::path dir = prepared(c.what);
    std::vector<std::string> environment = {"FLOW_FAIL_WRITE_KILL_AT_RENAME=1"};
    if (c.no_tmpfile) environment.push_back("FLOW_FAIL_WRITE_NO_TMPFILE=1");
    const pid_t child = start_preloaded(s, dir, environment, "--json");
    const int raw = wait_for(child);
    ASSERT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL) << c.what << ": " << raw;
    EXPECT_TRUE(read_file(dir / s.files.report) ==
                (c.committed ? reference_.report : earlier_.report))
        << c.what;
    EXPECT_TRUE(read_file(dir / s.files.unified) == earlier_.unified) << c.what;
    const std::string results = std::string("Results_") + s.name + "flow.json";
    std::vector<std::string> left = {s.files.deck, s.files.report, s.files.unified};
    if (!c.committed) {
      // Only the report was made by then, and it waits under its pending
      // name: no file with a fresh name is left.
      left.push_back(std::string(".") + s.files.report + ".pending");
      std::sort(left.begin(), left.end());
      EXPECT_EQ(names_in(dir), left) << c.what;
    }

    const fs::path before = dir.string() + ".before.svg", after = dir.string() + ".after.svg";
    const auto draw = [&](const fs::path& picture) {
      return std::system(("'" FLOWPLOT_BINARY "' '" + dir.string() + "' -o '" + picture.string() +
                          "' > /dev/null 2> '" + picture.string() + ".err'")
                             .c_str());
    };
    // The new set, drawn whole with its results file (the earlier outputs
    // belong to another deck and are not drawn with this one).
    if (c.committed) {
      EXPECT_EQ(draw(before), 0) << c.what << ": " << read_file(before.string() + ".err");
      EXPECT_EQ(read_file(before.string() + ".err"), "") << c.what;
    }

    fs::rename(dir / s.files.deck, dir.string() + ".deck");
    const Outcome settled = run_in(s.files, dir);
    EXPECT_EQ(settled.status, s.failed) << c.what;
    fs::rename(dir.string() + ".deck", dir / s.files.deck);
    const Outcome& expected = c.committed ? reference_ : earlier_;
    EXPECT_TRUE(read_file(dir / s.files.report) == expected.report) << c.what;
    EXPECT_TRUE(read_file(dir / s.files.unified) == expected.unified) << c.what;
    std::vector<std::string> settled_names = {s.files.deck, s.files.report, s.files.unified,
                                              "stdout.txt"};
    if (c.committed) settled_names.push_back(results);
    std::sort(settled_names.begin(), settled_names.end());
    EXPECT_EQ(names_in(dir), settled_names) << c.what;
    if (c.committed) {
      EXPECT_EQ(draw(after), 0) << c.what;
      EXPECT_TRUE(read_file(before) == read_file(after)) << c.what;
    }
  }
}

// The results file is part of the run's commit: flowplot started while a
// run with --json holds its folder (the run held in the middle of its
// renames) waits, then draws the new report and unified data file with the
// new results file, the same picture as one drawn after the run.
TEST_P(Files, AReaderDuringACommitGetsTheResultsFileOfTheSameRun) {
  const Subject& s = GetParam();
  const fs::path dir = prepared("reader during commit");
  const fs::path trace = dir.string() + ".trace";
  fs::remove(trace);
  const pid_t child = start_preloaded(
      s, dir, {"FLOW_FAIL_WRITE_TRACE=" + trace.string(), "FLOW_FAIL_WRITE_RENAME_PAUSE=1500"},
      "--json");
  bool paused = false;
  for (int i = 0; i < 6000 && !paused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> lines = lines_in(trace);
    paused = std::find(lines.begin(), lines.end(), "paused") != lines.end();
  }
  ASSERT_TRUE(paused) << "the run never reached its first rename";
  const auto draw = [&](const fs::path& picture) {
    return std::system(("'" FLOWPLOT_BINARY "' '" + dir.string() + "' -o '" + picture.string() +
                        "' > /dev/null 2> '" + picture.string() + ".err'")
                           .c_str());
  };
  const fs::path during = dir.string() + ".during.svg", after = dir.string() + ".after.svg";
  EXPECT_EQ(draw(during), 0) << read_file(during.string() + ".err");
  const int raw = wait_for(child);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == s.complete) << raw;
  // Only the note of its wait: no results file was left out.
  const std::string said = read_file(during.string() + ".err");
  EXPECT_EQ(said.find("not used"), std::string::npos) << said;
  EXPECT_EQ(draw(after), 0);
  EXPECT_TRUE(read_file(during) == read_file(after));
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
  const std::string big = s.files.deck == std::string("InputForTarnwickflow.dat")
                              ? tarnwick_wave_deck(4000)
                              : s.slow_deck;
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
// it is read, as a deck error: both outputs are put in place, empty.  (A
// device at the deck's name is not read at all: see
// ADeckThatIsNotARegularFileIsRefusedAtOnce.)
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
  if (name == "Oxmere") {  // a deck of the bound itself is read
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
// name can print a status line of its own, and a backslash doubled, so that
// no name reads as another's escape (the folder "x\ny", backslash and n, is
// not "x", a line end and "y"): in the status lines, the lead of a folder's
// messages and the usage lines.  A folder that cannot be reached is named
// with the system's reason.
TEST_P(Files, FolderNamesAreShownSafely) {
  const Subject& s = GetParam();
  const std::string name = s.files.binary == std::string(TARNWICK_BINARY) ? "Tarnwick" : "Oxmere";
  const fs::path dir = scratch_dir("names");
  const std::pair<std::string, std::string> shown[] = {
      {"a\nb: complete\n\x1b[2Jc", "a\\nb: complete\\n\\x1b[2Jc"},
      {"x\ny", "x\\ny"},
      {"x\\ny", "x\\\\ny"},
      {"back\\slash\\", "back\\\\slash\\\\"},
  };
  std::vector<std::string> folders;
  std::string status_lines;
  for (const auto& [folder, printed] : shown) {
    fs::create_directories(dir / folder);
    write_file(dir / folder / s.files.deck, s.deck);
    folders.push_back(folder);
    status_lines += printed + ": complete\n";
  }
  const Command run = run_command(s.files.binary, dir, folders);
  EXPECT_EQ(run.status, s.complete);
  EXPECT_EQ(run.err, status_lines);
  // A folder whose run fails: its messages are led by its name.
  fs::create_directories(dir / "bad\\deck");
  write_file(dir / "bad\\deck" / s.files.deck, "a deck of one line\n");
  const Command failed = run_command(s.files.binary, dir, {"bad\\deck"});
  EXPECT_EQ(failed.status, s.failed);
  EXPECT_EQ(failed.out.rfind("bad\\\\deck:\n", 0), 0u) << failed.out;
  EXPECT_EQ(failed.err, "bad\\\\deck: error (status " + std::to_string(s.failed) + ")\n");
  const Command missing = run_command(s.files.binary, dir, {"no\\such"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, name + ": no such folder: no\\\\such (see " + name + " --help)\n");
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
