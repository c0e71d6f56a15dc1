// Runs the real Tarnwick binary in a scratch directory of its own.
#pragma once

#include <string>

#include "program_run.h"

namespace tarnwick_e2e {

using namespace flow_test;

// Binds the shared flow_test helpers to one program, so that a test passes only a folder, a deck's
// text or a fixture's name; run_fixture reads its file and goes through run_deck.
inline const char* const kDeck = "InputForTarnwickflow.dat";
inline const char* const kReport = "Area_A_overR_Tarnwickflow.dat";
inline const char* const kUnified = "UnifiedData_Tarnwickflow.dat";

inline const Program kTarnwick{TARNWICK_BINARY, kDeck, kReport, kUnified, TARNWICK_PRELOADABLE};

// The qualified name picks the two-argument helper in flow_test, which this wrapper shares its
// name with.
inline Outcome run_in(const fs::path& dir) { return flow_test::run_in(kTarnwick, dir); }

inline Outcome run_deck(const std::string& deck_text) {
  return flow_test::run_deck(kTarnwick, deck_text);
}

inline Outcome run_fixture(const std::string& name) {
  return run_deck(read_file(fs::path(TARNWICK_FIXTURES) / name));
}

}  // namespace tarnwick_e2e
