// The spline's own line in a run that completes: a theta of one curve that
// lies beyond the other curve's last station (a last station beyond 360),
// or an unusual sample at the closing theta 360 beyond a curve's own last
// station, is valued 0 with the spline's line on standard output, exactly
// as the rules print it.  The run still completes: its summary ends with a
// line that says so and its results file lists the line among its warnings.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e_support.h"

namespace {

using namespace tarnwick_e2e;

const std::string kLine =
    " Error:- cubic_spline: x_value out of range returned by locate function ";

// The example deck with the last station of one curve moved: `from` is its
// line as the deck has it.
std::string example_with(const std::string& from, const std::string& to) {
  std::string deck = read_file(fs::path(TARNWICK_EXAMPLES) / kDeck);
  const std::size_t at = deck.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return deck.replace(at, from.size(), to);
}

struct Finished {
  int status = -1;
  std::string out, err;
  nlohmann::json results;
};

Finished run_with_summary_and_json(const std::string& deck, const std::string& part) {
  const fs::path dir = scratch_dir(part);
  write_file(dir / kDeck, deck);
  const std::string command = "cd '" + dir.string() + "' && '" + TARNWICK_BINARY +
                              "' --summary --json > out.txt 2> err.txt";
  const int raw = std::system(command.c_str());
  Finished run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(dir / "out.txt");
  run.err = read_file(dir / "err.txt");
  run.results = nlohmann::json::parse(read_file(dir / "Results_Tarnwickflow.json"), nullptr, false);
  return run;
}

TEST(RulesLine, InACompleteRunIsPrintedAsTheRulesWriteItAndSaidInTheSummaryAndResults) {
  const std::string bent_to_358 =
      "bent\ndeck\nfixture\n3\n0 0\n180 100\n358 5\nAoverR\n3\n0 1\n180 3\n360 1\n"
      "Area_factor\n0\nRatio_factor\n0\nTT_position\n300\n";
  const struct {
    const char* what;
    std::string deck;
  } cases[] = {
      // The A/R curve is valued at the Area curve's last station, past its own.
      {"last Area station 361", example_with("360.0\t1800.00", "361.0\t1800.00")},
      {"last Area station 370", example_with("360.0\t1800.00", "370.0\t1800.00")},
      // The Area curve is valued at the A/R curve's last station.
      {"last A/R station 365", example_with("360.0\t17.9500", "365.0\t17.9500")},
      {"last A/R station 400", example_with("360.0\t17.9500", "400.0\t17.9500")},
      // Under factor 0 every sample of the bent Area curve is unusual, the
      // last one labelled 360, past the curve's last station 358, where it
      // is valued.
      {"unusual sample at 360 past the last station 358", bent_to_358},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Finished run = run_with_summary_and_json(c.deck, c.what);
    EXPECT_EQ(run.status, 0);
    // One theta past the curve's knots: the line once, between its line ends.
    EXPECT_EQ(run.out, "\n" + kLine + "\n");
    EXPECT_TRUE(run.err.ends_with("\nCompleted with the message \"" + kLine + "\"\n")) << run.err;
    ASSERT_FALSE(run.results.is_discarded());
    EXPECT_EQ(run.results["status"], "complete");
    EXPECT_EQ(run.results["messages"], nlohmann::json::array({kLine}));
    EXPECT_EQ(run.results["warnings"], nlohmann::json::array({kLine}));
  }
  // The example itself prints nothing: no such line, no warning.
  const Finished plain =
      run_with_summary_and_json(read_file(fs::path(TARNWICK_EXAMPLES) / kDeck), "example");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err.find("Completed with"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.results["warnings"], nlohmann::json::array());
}

}  // namespace
