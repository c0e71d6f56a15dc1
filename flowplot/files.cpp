// Which program ran in a folder, reading its files, and writing the picture
// so that no half-written file is ever seen under its name.

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "common/output_format.h"
#include "plot.h"

namespace flowplot {

namespace {

// One entry per program; the order is the order of the messages naming them.
constexpr ProgramEntry kPrograms[] = {
    {Program::tarnwick, &flow::kTarnwickFormat, parse_tarnwick_deck, "points"},
    {Program::oxmere, &flow::kOxmereFormat, parse_oxmere_deck, "intervals"},
};
static_assert(kPrograms[std::size_t(Program::tarnwick)].program == Program::tarnwick &&
              kPrograms[std::size_t(Program::oxmere)].program == Program::oxmere);

bool read_whole(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return !in.bad();
}

// The names of a program's files that exist in folder.
std::vector<std::string> present(const fs::path& folder, const ProgramEntry& program) {
  const FileNames names = file_names(program.program);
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

std::span<const ProgramEntry> programs() { return kPrograms; }

const ProgramEntry& program_entry(Program program) { return kPrograms[std::size_t(program)]; }

FileNames file_names(Program program) {
  const flow::OutputFormat& format = *program_entry(program).format;
  return {format.deck, format.report, format.unified};
}

const char* program_name(Program program) { return program_entry(program).format->name; }

Status find_run_files(const fs::path& folder, RunFiles& files) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return {folder.string() + ": not a folder"};
  std::vector<const ProgramEntry*> found;  // the programs with any file there
  std::vector<std::string> lists, decks;
  for (const ProgramEntry& program : kPrograms) {
    decks.push_back(file_names(program.program).deck);
    const std::vector<std::string> names = present(folder, program);
    if (names.empty()) continue;
    found.push_back(&program);
    lists.push_back(joined(names));
  }
  if (found.size() > 1)
    return {folder.string() + ": holds files of both programs (" + joined(lists, "; ") +
            "): keep one run per folder"};
  if (found.empty()) return {folder.string() + ": no run found: neither " + joined(decks, " nor ") + " is there"};
  const Program program = found[0]->program;
  const FileNames names = file_names(program);
  for (const char* name : {names.deck, names.report, names.unified})
    if (!fs::exists(folder / name, error))
      return {(folder / name).string() + ": missing: run " + program_name(program) + " in " + folder.string() +
              " first"};
  files = {program, folder / names.deck, folder / names.report, folder / names.unified};
  return {};
}

Status load_run(const fs::path& folder, Run& run) {
  RunFiles files;
  if (Status s = find_run_files(folder, files); !s) return s;
  std::string deck_text, report_text, unified_text;
  for (auto [path, text] : {std::pair{&files.deck, &deck_text}, std::pair{&files.report, &report_text},
                            std::pair{&files.unified, &unified_text}})
    if (!read_whole(*path, *text)) return {path->string() + ": cannot be read"};
  Deck deck;
  if (Status s = program_entry(files.program).parse_deck(deck_text, files.deck.string(), deck); !s) return s;
  if (Status s = parse_report(files.program, report_text, files.report.string(), deck, run); !s) return s;
  return parse_unified(files.program, unified_text, files.unified.string(), run);
}

Status write_replacing(const fs::path& path, const std::string& bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path temporary = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return {path.string() + ": cannot be written (cannot create " + temporary.string() + ")"};
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return {path.string() + ": cannot be written (writing " + temporary.string() + " failed)"};
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return {path.string() + ": cannot be written: " + error.message()};
  }
  return {};
}

}  // namespace flowplot
