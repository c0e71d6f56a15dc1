// Helpers of the hostile-deck tests: the shared program runner, the
// regression decks, the error line, CRLF conversion, deck edits, the check
// that a deck reads like its plain form and the check that a run stopped on
// a deck error.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "program_run.h"

namespace hostile {

using namespace flow_test;

inline std::string deck_file(const std::string& name) {
  return read_file(fs::path(HOSTILE_DECKS) / name);
}

inline std::string message(const std::string& text) {
  return "\n Error:- main() - " + text + " \n";
}

// The error line that names an item of the program's deck.
inline std::string in_deck(const Program& program, const std::string& text) {
  return message(text + " in " + program.deck);
}

inline std::string crlf(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

// The deck with blanks and tabs before every line after the three header
// lines that begins with a number: the counts, the values and the factors.
inline std::string indented(const std::string& deck, const std::string& lead) {
  const auto starts_number = [](char ch) {
    return std::isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '+' || ch == '.';
  };
  std::string out;
  int line = 0;
  bool line_start = true;
  for (char ch : deck) {
    if (line_start && line >= 3 && starts_number(ch)) out += lead;
    out += ch;
    line_start = ch == '\n';
    if (line_start) ++line;
  }
  return out;
}

// The text up to and including the first `marker`, then `tail`.  A marker
// the text lacks fails the test instead of cutting somewhere else.
inline std::string cut_after(const std::string& text, const std::string& marker,
                             const std::string& tail = "") {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << marker << "\" to cut after";
    return text;
  }
  return text.substr(0, at + marker.size()) + tail;
}

// The text with its first `from` replaced by `to`; a `from` the text lacks
// fails the test.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << from << "\" to replace";
    return text;
  }
  return text.replace(at, from.size(), to);
}

// `run` completed with `status`, printed nothing and wrote the files of
// `plain`, the run of the same deck in its plain form.
inline void expect_same_run(const Outcome& plain, const Outcome& run, int status,
                            const std::string& name = "") {
  EXPECT_EQ(run.status, status) << name;
  EXPECT_EQ(run.out, "") << name;
  EXPECT_EQ(run.report, plain.report) << name;
  EXPECT_EQ(run.unified, plain.unified) << name;
}

// A deck that must stop the run: its name, its bytes and the error line.
struct StopCase {
  const char* name;
  std::string deck;
  std::string out;
};

// The run stops with `status`, prints exactly the expected line and leaves
// both output files empty.
inline void expect_stops(const Program& program, int status, const StopCase& c) {
  const Outcome run = run_deck(program, c.deck, c.name);
  EXPECT_EQ(run.status, status) << c.name;
  EXPECT_EQ(run.out, c.out) << c.name;
  EXPECT_EQ(run.report, "") << c.name;
  EXPECT_EQ(run.unified, "") << c.name;
}

}  // namespace hostile
