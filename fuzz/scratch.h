// The scratch directory of a fuzz target: created once under /tmp, entered
// for each run of a program and left again, so that paths the fuzzer was
// given relative to its own working directory (the corpus) keep
// their meaning.  A crash or a timeout, though, is reported while a run is
// inside the scratch directory, so give the fuzzer an absolute
// -artifact_prefix.  The programs' standard output is silenced once, so
// that the fuzzer's own report stays readable.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace flow_fuzz {

class Scratch {
 public:
  // `prefix` names the directory; `files` are the names a run leaves in it.
  Scratch(const char* prefix, std::initializer_list<const char*> files) {
    path_ = std::string("/tmp/") + prefix + ".XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) die("mkdtemp");
    for (const char* name : files) files_.push_back(path_ + "/" + name);
    home_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_ < 0) die("open .");
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) die("/dev/null");
    close(null);
  }

  ~Scratch() {
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir(path_.c_str());
  }

  // Writes `data` as the deck `deck_name`, then runs `program` in the
  // scratch directory and returns to where the fuzzer started.
  template <typename Program>
  void run(const char* deck_name, const std::uint8_t* data, std::size_t size, Program program) {
    if (chdir(path_.c_str()) != 0) die("chdir");
    std::FILE* deck = std::fopen(deck_name, "wb");
    if (deck == nullptr) die("deck");
    if (size > 0 && std::fwrite(data, 1, size, deck) != size) die("deck write");
    if (std::fclose(deck) != 0) die("deck close");
    program();
    std::fflush(stdout);
    if (fchdir(home_) != 0) die("fchdir");
  }

 private:
  [[noreturn]] static void die(const char* what) {
    std::perror(what);
    std::abort();
  }

  std::string path_;
  std::vector<std::string> files_;
  int home_ = -1;
};

}  // namespace flow_fuzz
