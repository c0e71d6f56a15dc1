// Which program ran in a folder, reading its files, and writing the picture
// so that no half-written file is ever seen under its name.

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "plot.h"

namespace flowplot {

namespace {

constexpr Program kPrograms[] = {Program::tarnwick, Program::oxmere};

bool read_whole(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return !in.bad();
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

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

FileNames file_names(Program program) {
  if (program == Program::tarnwick)
    return {"InputForTarnwickflow.dat", "Area_A_overR_Tarnwickflow.dat", "UnifiedData_Tarnwickflow.dat"};
  return {"InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat", "UnifiedData_Oxmereflow.dat"};
}

const char* program_name(Program program) { return program == Program::tarnwick ? "Tarnwick" : "Oxmere"; }

Status find_run_files(const fs::path& folder, RunFiles& files) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return {folder.string() + ": not a folder"};
  const std::vector<std::string> tarnwick = present(folder, Program::tarnwick);
  const std::vector<std::string> oxmere = present(folder, Program::oxmere);
  if (!tarnwick.empty() && !oxmere.empty())
    return {folder.string() + ": holds files of both programs (" + joined(tarnwick) + "; " + joined(oxmere) +
            "): keep one run per folder"};
  if (tarnwick.empty() && oxmere.empty())
    return {folder.string() + ": no run found: neither " + std::string(file_names(Program::tarnwick).deck) +
            " nor " + file_names(Program::oxmere).deck + " is there"};
  for (Program program : kPrograms) {
    const FileNames names = file_names(program);
    if (present(folder, program).empty()) continue;
    for (const char* name : {names.deck, names.report, names.unified})
      if (!fs::exists(folder / name, error))
        return {(folder / name).string() + ": missing: run " + program_name(program) + " in " + folder.string() +
                " first"};
    files = {program, folder / names.deck, folder / names.report, folder / names.unified};
  }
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
  const Status read = files.program == Program::tarnwick
                          ? parse_tarnwick_deck(deck_text, files.deck.string(), deck)
                          : parse_oxmere_deck(deck_text, files.deck.string(), deck);
  if (!read) return read;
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
