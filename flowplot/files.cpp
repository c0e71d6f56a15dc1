// Which program ran in a folder, reading its files, and writing the picture
// so that no half-written file is ever seen under its name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "common/deck_reader.h"
#include "common/output_format.h"
#include "common/results_file.h"
#include "common/safe_files.h"
#include "plot.h"
#include "programs/registry.h"

namespace flowplot {

namespace {

std::string reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// Reads `name` in the folder `folder_fd` whole, or refuses it once it holds
// more than `max_bytes` (a regular file by its size before anything is read).
// `path` names it in messages, `bound_why` says where the bound comes from.
// `refused` ends the message of a file that is too large.
Status read_bounded(int folder_fd, const fs::path& path, const char* name, std::uintmax_t max_bytes,
                    const std::string& bound_why, std::string& text,
                    const char* refused = "not drawn") {
  const auto too_large = [&] {
    return Status{path.string() + ": larger than " + bound_why + " (" + std::to_string(max_bytes) +
                  " bytes): " + refused};
  };
  // Opened without waiting, so that a FIFO nobody writes cannot hold the
  // folder's lock for ever; only a regular file is read.
  const int fd = openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {path.string() + ": cannot be read: " + reason(errno)};
  struct stat info {};
  if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    close(fd);
    return {path.string() + ": cannot be read: not a regular file"};
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (S_ISREG(info.st_mode)) {
    if (std::uintmax_t(info.st_size) > max_bytes) {
      close(fd);
      return too_large();
    }
    text.reserve(std::size_t(info.st_size));
  }
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      return {path.string() + ": cannot be read: " + reason(error)};
    }
    if (got == 0) break;
    if (text.size() + std::size_t(got) > max_bytes) {
      close(fd);
      text.clear();
      return too_large();
    }
    text.append(chunk, std::size_t(got));
  }
  close(fd);
  return {};
}

// The longest report and unified data file a deck can give.  With n and m
// the deck's points and c, w their samples (11 per interval), no section
// has more rows than n + c + m + w + 2 and a report has 24 sections, of
// which at most 16 are that long, a unified data file at most two lists'
// worth.  A report row holds two numbers of at most 317 characters (a
// double's every digit with six decimals) and the text between them, at
// most 640 bytes; a unified row three, at most 1024.  Headers add 4 KiB.
struct OutputBounds {
  std::uintmax_t report, unified;
};

OutputBounds output_bounds(const Deck& deck) {
  const std::uintmax_t n = deck.area_points.size(), m = deck.ratio_points.size();
  const std::uintmax_t c = 11 * (n > 0 ? n - 1 : 0), w = 11 * (m > 0 ? m - 1 : 0);
  const std::uintmax_t longest = n + c + m + w + 2;
  return {4096 + 16 * longest * 640, 4096 + (2 * longest + 8) * 1024};
}

// A value flowplot can place in a picture: finite, and small enough that
// the spans, steps and pixel positions worked out from it stay finite.
constexpr double kLargestDrawn = 1e300;
bool drawable(double value) { return std::isfinite(value) && std::fabs(value) <= kLargestDrawn; }

bool drawable(const std::vector<Point>& points) {
  for (const Point& p : points)
    if (!drawable(p.theta) || !drawable(p.value)) return false;
  return true;
}

// Every number the picture is drawn from must be drawable, but for the
// unified quotients, which a zero Q or a row without a partner makes inf or
// nan and which are drawn as gaps; a finite quotient must be drawable too.
Status check_drawable(const RunFiles& files, const Run& run) {
  const auto cannot = [](const fs::path& file, const std::string& what) {
    return Status{file.string() + ": " + what +
                  ": a value that is not finite (nan or inf) or larger than 1e300 in size, "
                  "which flowplot cannot draw"};
  };
  for (const auto& [curve, name] : {std::pair{&run.area, "Area"}, std::pair{&run.ratio, "A/R"}}) {
    if (!drawable(curve->points) || !drawable(curve->factor))
      return cannot(files.deck, std::string("the ") + name + " curve");
    const std::pair<const std::vector<Point>*, const char*> parts[] = {
        {&curve->samples, " samples"},
        {&curve->second, " second derivatives"},
        {&curve->unusual_second, " unusual points"},
        {&curve->unusual_values, " values at the unusual points"}};
    for (const auto& [points, part] : parts)
      if (!drawable(*points)) return cannot(files.report, std::string("the ") + name + part);
    if (!drawable(curve->mean) || !drawable(curve->deviation))
      return cannot(files.report, std::string("the ") + name + " mean or standard deviation");
  }
  for (const UnifiedRow& row : run.unified) {
    if (!drawable(row.theta)) return cannot(files.unified, "a theta");
    for (const double quotient : {row.area, row.ratio})
      if (std::isfinite(quotient) && !drawable(quotient))
        return cannot(files.unified, "a normalised value");
  }
  if (!drawable(run.tt_position)) return cannot(files.unified, "the TT section position");
  return {};
}

// The names of a program's files that exist in folder.
std::vector<std::string> present(const fs::path& folder, Program program) {
  const FileNames names = file_names(program);
  std::vector<std::string> found;
  for (const char* name : {names.deck, names.report, names.unified}) {
    std::error_code error;
    if (fs::exists(folder / name, error)) found.push_back(name);
  }
  return found;
}

std::string joined(const std::vector<std::string>& names, const char* between = ", ") {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : between) + name;
  return text;
}

}  // namespace

FileNames file_names(Program program) {
  const flow::OutputFormat& format = *program->format;
  return {format.deck, format.report, format.unified, format.results};
}

const char* program_name(Program program) { return program->name; }

Status find_run_files(const fs::path& folder, RunFiles& files) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return {folder.string() +
            ": cannot be reached: " + error.message()};  // a loop of links, a name too long
  if (!fs::is_directory(status)) return {folder.string() + ": not a folder"};
  std::vector<Program> found;  // the programs with any file there
  std::vector<std::string> lists, decks;
  for (const Program program : flow::registered_programs()) {
    decks.push_back(file_names(program).deck);
    const std::vector<std::string> names = present(folder, program);
    if (names.empty()) continue;
    found.push_back(program);
    lists.push_back(joined(names));
  }
  if (found.size() > 1)
    return {folder.string() + ": holds files of both programs (" + joined(lists, "; ") +
            "): keep one run per folder"};
  if (found.empty())
    return {folder.string() + ": no run found: neither " + joined(decks, " nor ") + " is there"};
  const Program program = found[0];
  const FileNames names = file_names(program);
  for (const char* name : {names.deck, names.report, names.unified})
    if (!fs::exists(folder / name, error))
      return {(folder / name).string() + ": missing: run " + program_name(program) + " in " +
              folder.string() + " first"};
  files = {program, folder / names.deck, folder / names.report, folder / names.unified,
           folder / names.results};
  return {};
}

namespace {

// The results file of the run, read under the folder's lock like the other
// files: empty when there is none; a file that is there but cannot be read
// (not a regular file, unreadable, larger than its deck allows) gives a
// note and is left out.
constexpr const char* kDrawn = "; drawn from the report";

std::string read_results(const flow::Folder& dir, const RunFiles& files,
                         const std::string& readable, const Deck& deck, std::string& note) {
  const char* name = readable.c_str();
  struct stat info {};
  if (fstatat(dir.fd(), name, &info, 0) != 0) {
    if (errno != ENOENT)
      note = files.results.string() + ": not used: cannot be read: " + reason(errno) + kDrawn;
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    note = files.results.string() + ": not used: not a regular file" + kDrawn;
    return {};
  }
  std::string text;
  if (Status s = read_bounded(dir.fd(), files.results, name, results_bound(deck),
                              "any results file of its deck", text, "not used");
      !s) {
    note = s.message + kDrawn;
    return {};
  }
  if (text.empty()) note = files.results.string() + ": not used: empty" + kDrawn;
  return text;
}

// The deck, opened without waiting, as the gate of the folder's lock; none
// where it is not a regular file (the read then says what it is).
struct Gate {
  Gate(int folder_fd, const char* deck) {
    fd = openat(folder_fd, deck, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
      close(fd);
      fd = -1;
    }
  }
  ~Gate() {
    if (fd >= 0) close(fd);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  int fd = -1;
};

}  // namespace

std::uintmax_t results_bound(const Deck& deck) {
  // Per sample at most: five unusual columns, three sample columns, two
  // ranges (five lines of at most 50 bytes each) and five unified columns;
  // a number in its shortest form with its separator takes at most 26
  // bytes.  That is under 700 bytes, so 1 KiB per deck point, sample and
  // unified row (as output_bounds counts them) is enough; the title (every
  // byte escaped), the inputs and the messages fit in 64 KiB.
  const std::uintmax_t n = deck.area_points.size(), m = deck.ratio_points.size();
  const std::uintmax_t c = 11 * (n > 0 ? n - 1 : 0), w = 11 * (m > 0 ? m - 1 : 0);
  return 65536 + 1024 * (n + c + m + w + 2);
}

Status load_run(const fs::path& folder, Run& run, std::string* note) {
  RunFiles files;
  if (Status s = find_run_files(folder, files); !s) return s;
  const FileNames names = file_names(files.program);
  std::string deck_text, report_text, unified_text, results_text, why;
  Deck deck;
  {
    // The folder's lock, shared, while the bytes are read: no run of the
    // program replaces the files meanwhile, so all of them belong to one
    // run.  It is let go before the slow part, the parsing, so that a run
    // waiting for the folder waits no longer than the reads, and it is
    // taken through the deck's gate, so that readers drawing again and
    // again queue behind a waiting run instead of starving it.  The deck
    // is parsed under it, since it bounds what the other files may hold.
    flow::Folder dir;
    if (!dir.open(folder.string()))
      return {folder.string() + ": cannot be read: " + reason(dir.error())};
    const Gate gate(dir.fd(), names.deck);
    dir.lock(false,
             "flowplot: " + folder.string() +
                 ": waiting for the folder, which a run of the program holds\n",
             gate.fd);
    // A commit that a run could not end (a kill, a power cut) left its
    // record: its new files, some under their pending names, are the set.
    const bool in_doubt = flow::commit_in_doubt(dir.fd(), names.unified);
    const auto readable = [&](const char* name) {
      return flow::readable_name(dir.fd(), name, in_doubt);
    };
    if (Status s = read_bounded(
            dir.fd(), files.deck, names.deck, files.program->format->largest_deck,
            std::string("any deck ") + program_name(files.program) + " reads", deck_text);
        !s)
      return s;
    if (Status s = parse_deck(files.program, deck_text, files.deck.string(), deck); !s) return s;
    const OutputBounds bounds = output_bounds(deck);
    if (Status s = read_bounded(dir.fd(), files.report, readable(names.report).c_str(),
                                bounds.report, "any report of its deck", report_text);
        !s)
      return s;
    if (Status s = read_bounded(dir.fd(), files.unified, readable(names.unified).c_str(),
                                bounds.unified, "any unified data file of its deck", unified_text);
        !s)
      return s;
    results_text = read_results(dir, files, readable(names.results), deck, why);
  }
  if (Status s = parse_report(files.program, report_text, files.report.string(), deck, run); !s)
    return s;
  if (Status s = parse_unified(files.program, unified_text, files.unified.string(), run); !s)
    return s;
  if (Status s = check_drawable(files, run); !s) return s;
  if (!results_text.empty())
    if (Status s = apply_results(files.program, results_text, files.results.string(), deck, run);
        !s)
      why = s.message;
  if (note) *note = why;
  return {};
}

// The identity of a file, to tell whether the picture would overwrite one
// of the files it is drawn from.
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

Status check_target(const fs::path& path, std::span<const fs::path> folders) {
  for (const fs::path& folder : folders) {
    RunFiles files;
    if (!find_run_files(folder, files)) continue;
    for (const fs::path* input : {&files.deck, &files.report, &files.unified, &files.results})
      if (same_file(path, *input))
        return {path.string() + ": is " + input->string() +
                ", one of the files drawn: nothing written"};
  }
  return {};
}

Status write_replacing(const fs::path& path, const std::string& bytes) {
  if (!flow::write_named_output(path, bytes, false))
    return {path.string() + ": cannot be written: " + reason(errno)};
  return {};
}

}  // namespace flowplot
