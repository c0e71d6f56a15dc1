// The number forms a deck may use, held against all three programs: a deck
// the analyser reads is drawn by flowplot, and one it refuses is refused by
// flowplot with the analyser's own words, since flowplot reads decks with
// the analysers' readers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace flowplot_test;

// The example deck with its Area deviation factor (the fifth line from the
// end in both layouts) written as `factor`.
std::string with_area_factor(const Example& example, const std::string& factor) {
  const std::string deck = read_text(fs::path(EXAMPLES_DIR) / example.name / example.program->deck);
  std::vector<std::string> lines;
  std::istringstream in(deck);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lines[lines.size() - 5] = factor;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(DeckNumbers, EachFormTheDeckRulesAcceptIsReadAlikeByTheAnalyserAndFlowplot) {
  struct Form {
    const char* text;
    bool accepted;
  } forms[] = {
      {"2.5", true},  {"+2.5", true},      {"25e-1", true}, {"0.25E1", true}, {".25e1", true},
      {"4e", true},   {"1e", true},        {"3", true},     {"2,5", false},   {"nan", false},
      {"inf", false}, {"infinity", false}, {"1e39", false}, {"2.5x", false},  {"x", false},
  };
  const Example* examples[] = {&kExamples[0], &kExamples[1]};
  for (const Example* example : examples) {
    const flow_test::Program& program = *example->program;
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(example->name) + ": " + form.text);
      const std::string deck = with_area_factor(*example, form.text);
      // The analyser on the deck.
      const fs::path dir = flow_test::scratch_dir(std::string(example->name) + "-" + form.text);
      flow_test::write_file(dir / program.deck, deck);
      const flow_test::Outcome analysed = flow_test::run_in(program, dir);
      if (form.accepted) {
        EXPECT_EQ(analysed.status, example->status) << analysed.out;
        const Plotted plotted = run_flowplot({dir.string()});
        EXPECT_EQ(plotted.status, 0) << plotted.err;
        continue;
      }
      EXPECT_NE(analysed.status, example->status);
      EXPECT_NE(analysed.out.find("Area deviation factor"), std::string::npos) << analysed.out;
      // flowplot on a complete run whose deck was then written so.
      const fs::path drawn =
          run_example(*example, std::string(example->name) + "-drawn-" + form.text);
      flow_test::write_file(drawn / program.deck, deck);
      const Plotted plotted = run_flowplot({drawn.string()});
      EXPECT_EQ(plotted.status, 2);
      EXPECT_NE(plotted.err.find(std::string(program.deck) + ": not a deck "), std::string::npos)
          << plotted.err;
      EXPECT_NE(plotted.err.find("Area deviation factor"), std::string::npos) << plotted.err;
      EXPECT_FALSE(fs::exists(drawn / "curves.svg"));
    }
  }
}

}  // namespace
