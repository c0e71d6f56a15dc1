// Runs the Oxmere binary in a scratch folder of its own and reads back what
// it wrote.
#ifndef OXMERE_TESTS_E2E_SUPPORT_H
#define OXMERE_TESTS_E2E_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace oxmere_e2e {

namespace fs = std::filesystem;

inline constexpr const char* kDeck = "InputForOxmereflow.dat";
inline constexpr const char* kReport = "Area_A_overR_Oxmereflow.dat";
inline constexpr const char* kUnified = "UnifiedData_Oxmereflow.dat";

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline fs::path fixture(const std::string& name) { return fs::path(OXMERE_FIXTURES) / name; }

struct Result {
  int status = -1;
  std::string out;  // standard output
};

// A fresh folder under the build tree, removed when the test ends.
class Scratch {
 public:
  Scratch() {
    fs::create_directories(SCRATCH_ROOT);
    std::string pattern = std::string(SCRATCH_ROOT) + "/run-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder";
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove(out_path(), ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& dir() const { return dir_; }
  fs::path path(const char* name) const { return dir_ / name; }
  void deck(const std::string& text) const { write_file(path(kDeck), text); }
  void deck_from(const fs::path& source) const { fs::copy_file(source, path(kDeck)); }
  std::string report() const { return read_file(path(kReport)); }
  std::string unified() const { return read_file(path(kUnified)); }

  Result run() const {
    const std::string command = "cd '" + dir_.string() + "' && '" OXMERE_BINARY "' > '" +
                                out_path().string() + "' 2>&1 < /dev/null";
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out_path());
    return r;
  }

 private:
  fs::path out_path() const { return dir_.string() + ".stdout"; }
  fs::path dir_;
};

}  // namespace oxmere_e2e

#endif  // OXMERE_TESTS_E2E_SUPPORT_H
