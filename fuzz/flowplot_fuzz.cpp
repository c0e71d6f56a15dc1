// Fuzz target of flowplot's readers and picture writer.  The fuzzer's bytes
// are one run's files: a first byte naming the program ('T' Tarnwick,
// anything else Oxmere), then the deck, the report, the unified data file
// and, when the bytes go on, the results file, each ended by a line "@@@@".
// They are written into a scratch folder under the program's names and
// drawn as the program draws a folder: read under the folder's lock, each
// bounded, checked section by section and for values it cannot draw, the
// results file taken or left out, and, when all is well, rendered as a
// picture.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plot.h"
#include "programs/registry.h"

namespace {

struct Folder {
  std::string path;
  Folder() {
    path = "/tmp/flowplot_fuzz.XXXXXX";
    if (mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~Folder() {
    for (const flowplot::Program program : flow::registered_programs()) {
      const flowplot::FileNames names = flowplot::file_names(program);
      for (const char* name : {names.deck, names.report, names.unified, names.results})
        unlink((path + "/" + name).c_str());
    }
    rmdir(path.c_str());
  }
};

Folder& folder() {
  static Folder scratch;
  return scratch;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    std::abort();
  if (std::fclose(file) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the program (T: Tarnwick, else Oxmere); the
  // other program's files are the ones the folder must not hold.
  const flowplot::Program tarnwick = flow::program_named("Tarnwick");
  const flowplot::Program oxmere = flow::program_named("Oxmere");
  const flowplot::Program program = data[0] == 'T' ? tarnwick : oxmere;
  const flowplot::Program other = program == tarnwick ? oxmere : tarnwick;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> parts;
  while (parts.size() < 4) {
    const std::size_t end = rest.find("@@@@\n");
    parts.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 5);
  }
  const bool with_results = parts.size() == 4;  // the bytes go on after the unified data file
  parts.resize(std::max<std::size_t>(parts.size(), 3));  // a file the bytes do not reach is empty
  const std::string& dir = folder().path;
  const flowplot::FileNames names = flowplot::file_names(program);
  const flowplot::FileNames others = flowplot::file_names(other);
  for (const char* name : {others.deck, others.report, others.unified, others.results})
    unlink((dir + "/" + name).c_str());
  write_file(dir + "/" + names.deck, parts[0]);
  write_file(dir + "/" + names.report, parts[1]);
  write_file(dir + "/" + names.unified, parts[2]);
  if (with_results)
    write_file(dir + "/" + names.results, parts[3]);
  else
    unlink((dir + "/" + names.results).c_str());
  std::vector<flowplot::Run> runs(1);
  std::string note;
  if (flowplot::load_run(dir, runs[0], &note)) {
    const std::string picture = flowplot::render_svg(runs);
    if (picture.find("</svg>") == std::string::npos) std::abort();
  }
  return 0;
}
