// Helpers of the hostile-deck tests: the shared program runner, the
// regression decks, the error line and CRLF conversion.
#pragma once

#include <string>

#include "program_run.h"

namespace hostile {

using namespace flow_test;

inline std::string deck_file(const std::string& name) {
  return read_file(fs::path(HOSTILE_DECKS) / name);
}

inline std::string message(const std::string& text) { return "\n Error:- main() - " + text + " \n"; }

inline std::string crlf(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

}  // namespace hostile
