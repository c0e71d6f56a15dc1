// Oxmere on top of the shared runner: the binary, its three file names and
// the fixture decks.
#pragma once

#include <string>

#include "program_run.h"

namespace oxmere_e2e {

using namespace flow_test;

inline const char* const kDeck = "InputForOxmereflow.dat";
inline const char* const kReport = "Area_A_overR_Oxmereflow.dat";
inline const char* const kUnified = "UnifiedData_Oxmereflow.dat";

inline const Program kOxmere{OXMERE_BINARY, kDeck, kReport, kUnified, OXMERE_PRELOADABLE};

inline fs::path fixture(const std::string& name) { return fs::path(OXMERE_FIXTURES) / name; }

inline Outcome run_in(const fs::path& dir) { return flow_test::run_in(kOxmere, dir); }

inline Outcome run_deck(const std::string& deck_text) {
  return flow_test::run_deck(kOxmere, deck_text);
}

inline Outcome run_deck_file(const fs::path& deck) { return run_deck(read_file(deck)); }

}  // namespace oxmere_e2e
