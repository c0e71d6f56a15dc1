// Complete runs of Tarnwick on real decks, compared with what the decks
// imply by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace tarnwick_e2e;

namespace {

// Runs the whole program on fixture, example and generated decks and checks its status, standard
// output, report and unified file. The first test rebuilds the report from row and running_thetas,
// so number formats and float rounding must agree byte for byte. The other tests cut the report at
// its section headers and compare or count rows, using counts found in one section to predict
// later ones. Many expected strings begin with a line end, which ties a match to the start of a
// row.
std::string row(const char* fmt, double a, double b) {
  char text[128];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

// The running theta: 1/s in double, times 360, plus the float theta,
// rounded to float after every step.
std::vector<float> running_thetas(int s) {
  // The vector starts zeroed, and thetas[0] = 0 is the seed of the sum. There is one entry more
  // than there are steps, so index s holds the closing theta.
  std::vector<float> thetas(s + 1);
  // Each step adds to an already rounded float, so errors build up as k grows. Computing k * 360 /
  // s directly could differ in the last printed digits. For s = 22 the step is 16.3636...
  for (int k = 1; k <= s; ++k)
    thetas[k] = static_cast<float>(1.0 / s * 360.0 + double(thetas[k - 1]));
  return thetas;
}

TEST(CompleteRun, StraightLinesGiveEveryByteByHand) {
  const Outcome run = run_fixture("line3.dat");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");

  // Eleven samples go to each knot interval: three Area knots give 2 x 11 = 22 steps, two A/R
  // knots give 11.
  const std::vector<float> area = running_thetas(22);
  const std::vector<float> ratio = running_thetas(11);
  std::string expected;
  // Area samples lie on the line value = theta / 2, exactly.
  for (int k = 0; k < 22; ++k) expected += row("%0.4f \t \t %f  \n", area[k], area[k] / 2.0);
  // The closing row is a literal because it shows exactly 360 with six decimals, whereas the
  // sample rows above show four decimals and a running theta.
  expected += "360.000000 \t 180.000000  \n";
  expected += "\nd2x\n0.000000\n0.000000\n0.000000\n";
  expected += "\nd2x By Analytical method:\n";
  // The bound is inclusive here: derivative sections have 23 rows, for samples 0 to 22. On a
  // straight line every second derivative is zero.
  for (int k = 0; k <= 22; ++k) expected += row("%f \t \t %f\n", area[k], 0.0);
  expected += "\nCurvature By Analytical method:\n";
  // Index 21 is expected to show 360 instead of its running theta of about 343.636, while index 22
  // keeps the running value.
  for (int k = 0; k <= 22; ++k) expected += row("%f \t \t %f\n", k == 21 ? 360.0 : area[k], 0.0);
  // Neither value is followed by a line end of its own; the line end that opens the next header
  // closes it.
  expected += "\nMean:\n0.000000\nStandard Deviation:\n0.000000";
  expected += "\nUnusual Derivative points\n";
  expected += "\n Data points of A_overR\n";
  for (int k = 0; k < 11; ++k) expected += row("%0.4f \t \t %f  \n", ratio[k], 2.0);
  expected += "360.000000 \t 2.000000  \n";
  expected += "\nd2x By Analytical method for A_overR:\n";
  for (int k = 0; k <= 11; ++k) expected += row("%f \t \t %f\n", ratio[k], 0.0);
  expected += "\nMean of A_overR:\n0.000000\nStandard Deviation of A_overR:\n0.000000";
  expected += "\nUnusual Derivative points for A_overR\n";
  expected += "\nUnusual Area\n";
  expected += "\nUnusual AoverR \n";
  const std::string area_knots =
      "0.000000 \t \t 0.000000\n180.000000 \t \t 90.000000\n360.000000 \t \t 180.000000\n";
  // The A/R curve has knots only at 0 and 360. The row at 180 comes from the Area list and takes
  // the constant value 2.
  const std::string ratio_unified =
      "0.000000 \t \t 2.000000\n180.000000 \t \t 2.000000\n360.000000 \t \t 2.000000\n";
  expected += "\nTotal Area \n" + area_knots;
  expected += "\nTotal AoverR \n0.000000 \t \t 2.000000\n360.000000 \t \t 2.000000\n";
  // 180 is the one theta that the Area list has and the A/R list lacks, so it is listed here and
  // the Extra AoverR section below stays empty.
  expected += "\nExtra Area \n180.000000 \t \t 90.000000\n";
  expected += "\nExtra AoverR \n";
  expected += "\nUnified Area \n" + area_knots;
  expected += "\nUnified AoverR \n" + ratio_unified;
  expected += "\nUnified AoverR After removing duplicates\n" + ratio_unified;
  expected += "\nUnified Area After removing duplicates\n" + area_knots;
  EXPECT_EQ(run.report, expected);

  // Each column is divided by its value in the absolute row, 180 for Area and 2 for A/R: 90 / 180
  // = 0.5 and 2 / 2 = 1.
  EXPECT_EQ(run.unified,
            "C Normalized values\n"
            "Theta\t\tArea(Q1)\tArea/R(Q2)\n"
            "0.000000 \t 0.000000\t1.000000\n"
            "180.000000 \t 0.500000\t1.000000\n"
            "360.000000 \t 1.000000\t1.000000\n"
            "C absolute values at TT section\n"
            "C Theta\t\tArea(Q1)\tA/R(Q2)\n"
            "360.000000 \t 180.000000 \t 2.000000\n");
}

TEST(CompleteRun, UnusualPointAtTheLastKnotTakesTheKnotValue) {
  const Outcome run = run_fixture("last_knot_unusual.dat");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");  // no out-of-range message for theta 360
  const size_t unusual = run.report.find("\nUnusual Area\n");
  const size_t next = run.report.find("\nUnusual AoverR \n");
  ASSERT_NE(unusual, std::string::npos);
  // The cut ends just before the next header, so the section's last character is the line end of
  // its last row. The check of the final row relies on that.
  const std::string section = run.report.substr(unusual, next - unusual);
  EXPECT_NE(section.find("\n0.000000 \t \t 0.000000\n"), std::string::npos) << section;
  const std::string last_row = "\n360.000000 \t \t 5.000000\n";
  // Comparing the tail, not searching, proves that no row follows theta 360.
  EXPECT_EQ(section.substr(section.size() - last_row.size()), last_row);
  // The last Total Area rows: the control point, then the unusual point.
  const size_t total_ar = run.report.find("\nTotal AoverR \n");
  const std::string last_rows = "\n360.000000 \t \t 5.000000\n360.000000 \t \t 5.000000\n";
  EXPECT_EQ(run.report.substr(total_ar - last_rows.size(), last_rows.size()), last_rows);
  // Q1 is the last Area value, so theta 360 normalises to 1.
  const std::string tail =
      "360.000000 \t 1.000000\t1.000000\n"
      "C absolute values at TT section\n"
      "C Theta\t\tArea(Q1)\tA/R(Q2)\n"
      "360.000000 \t 5.000000 \t 1.000000\n";
  // The sizes are unsigned: with a shorter text the subtraction below would wrap round and substr
  // would throw, so this has to stop the test first.
  ASSERT_GE(run.unified.size(), tail.size());
  EXPECT_EQ(run.unified.substr(run.unified.size() - tail.size()), tail);
}

// Section headers in the order of the report, with the number of rows each
// must have in terms of the deck's counts.
TEST(CompleteRun, ExampleDeckWritesEverySectionInOrder) {
  const Outcome run = run_deck(read_file(fs::path(TARNWICK_EXAMPLES) / kDeck));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // A header's position here is the index of its body in bodies, so inserting one shifts the
  // checks below. The line ends on both sides keep similar names apart, such as "Unusual
  // Derivative points" with and without "for A_overR".
  const char* const headers[] = {"\nd2x\n",
                                 "\nd2x By Analytical method:\n",
                                 "\nCurvature By Analytical method:\n",
                                 "\nMean:\n",
                                 "\nStandard Deviation:\n",
                                 "\nUnusual Derivative points\n",
                                 "\n Data points of A_overR\n",
                                 "\nd2x By Analytical method for A_overR:\n",
                                 "\nMean of A_overR:\n",
                                 "\nStandard Deviation of A_overR:\n",
                                 "\nUnusual Derivative points for A_overR\n",
                                 "\nUnusual Area\n",
                                 "\nUnusual AoverR \n",
                                 "\nTotal Area \n",
                                 "\nTotal AoverR \n",
                                 "\nExtra Area \n",
                                 "\nExtra AoverR \n",
                                 "\nUnified Area \n",
                                 "\nUnified AoverR \n",
                                 "\nUnified AoverR After removing duplicates\n",
                                 "\nUnified Area After removing duplicates\n"};
  std::vector<std::string> bodies;
  size_t at = 0;
  std::string first;
  for (const char* header : headers) {
    // The search starts behind the previous header, so a section written too early is not found
    // and the test fails. This is what enforces the order.
    const size_t found = run.report.find(header, at);
    ASSERT_NE(found, std::string::npos) << header;
    // A body can be cut only once the next header is found. The first pass has no open body and
    // stores the text before any header, which holds the Area samples.
    if (bodies.empty() && first.empty())
      first = run.report.substr(0, found);
    else
      bodies.back() = run.report.substr(at, found - at);
    // Skipping the whole header, including its line end, keeps that line end out of the row count.
    at = found + std::string(header).size();
    // The empty entry is a placeholder, filled on the next pass or, for the last section, after
    // the loop.
    bodies.push_back("");
  }
  bodies.back() = run.report.substr(at);
  auto lines = [](const std::string& text) {
    int count = 0;
    for (char ch : text) count += ch == '\n';
    return count;
  };
  // 37 knots bound 36 intervals of 11 samples each, so c and w are 396.
  const int n = 37, m = 37, c = 11 * 36, w = 11 * 36;
  // 396 sample rows and the closing row at 360 make 397.
  EXPECT_EQ(lines(first), c + 1);
  EXPECT_EQ(first.substr(0, 10), "0.0000 \t \t");
  EXPECT_EQ(lines(bodies[0]), n);
  EXPECT_EQ(lines(bodies[1]), c + 1);
  EXPECT_EQ(lines(bodies[2]), c + 1);
  EXPECT_EQ(lines(bodies[3]), 0);  // one value, no line end
  EXPECT_EQ(lines(bodies[4]), 0);
  // The number of unusual samples is taken from the report itself and then has to reappear in the
  // Unusual Area, Total Area and Unified Area counts.
  const int pA = lines(bodies[5]);
  EXPECT_GT(pA, 0);  // the bump at 200 degrees
  EXPECT_EQ(lines(bodies[6]), w + 1);
  EXPECT_EQ(lines(bodies[7]), w + 1);
  const int pR = lines(bodies[10]);
  EXPECT_GT(pR, 0);  // the bump at 120 degrees
  EXPECT_EQ(lines(bodies[11]), pA);
  EXPECT_EQ(lines(bodies[12]), pR);
  EXPECT_EQ(lines(bodies[13]), n + pA);
  EXPECT_EQ(lines(bodies[14]), m + pR);
  // Extra thetas cross over: those found only in the Area list lengthen the unified A/R list, and
  // the other way round. Hence eR is added to the Area count and eA to the A/R count.
  const int eA = lines(bodies[15]), eR = lines(bodies[16]);
  EXPECT_EQ(lines(bodies[17]), n + pA + eR);
  EXPECT_EQ(lines(bodies[18]), m + pR + eA);
  const int uR = lines(bodies[19]), uA = lines(bodies[20]);
  // The unified file puts both values in one row per theta, so the two compacted lists must be
  // equally long.
  EXPECT_EQ(uA, uR);
  // Two heading lines, one row per unified theta, then two comment lines and the absolute row.
  EXPECT_EQ(lines(run.unified), 2 + uA + 3);
  EXPECT_EQ(run.unified.substr(0, 47), "C Normalized values\nTheta\t\tArea(Q1)\tArea/R(Q2)\n");
  // Every unified row carries a theta of the compacted Unified Area list.
  EXPECT_EQ(run.unified.find("nan"), std::string::npos);
}

TEST(CompleteRun, LongLabelsAndLongHeaderLinesReadAsShortOnes) {
  const std::string deck = read_file(fs::path(TARNWICK_FIXTURES) / "line3.dat");
  const Outcome plain = run_deck(deck);
  // A 1500-character first line takes two line reads: drop the third line.
  std::string long_header = std::string(1500, '#') + "\n" + deck.substr(deck.find('\n') + 1);
  // The new first line ends at index 1500, so the search from 1501 finds the end of the second
  // line and the outer search the end of the third.
  const size_t third = long_header.find('\n', long_header.find('\n', 1501) + 1);
  // The erased length runs from the second line end to the third, which is the third line's text
  // plus one line end. The count then directly follows the second line.
  long_header.erase(long_header.find('\n', 1501) + 1, third - long_header.find('\n', 1501));
  std::string long_labels = deck;
  const std::string word(80, 'W');
  for (const char* label : {"AoverR_points", "Area_factor", "Ratio_factor", "TT_position"}) {
    // Only the label word is replaced. The 7 in the new text shows that a number on a label line
    // is not taken as the value.
    long_labels.replace(long_labels.find(label), std::string(label).size(),
                        word + " several words 7");
  }
  for (const std::string& variant : {long_header, long_labels}) {
    const Outcome run = run_deck(variant);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.report, plain.report);
    EXPECT_EQ(run.unified, plain.unified);
  }
}

}  // namespace

namespace {

// A straight Area line of `points` points from 0 to 360 and a constant A/R
// curve; factors so wide that no sample is unusual.
std::string dense_deck(int points) {
  // Three header lines come before the count, as the deck reader expects.
  std::string text = "dense deck\nstraight line\ntheta area\n" + std::to_string(points) + "\n";
  char line[64];
  for (int i = 0; i < points; ++i) {
    // Multiplying before dividing makes the last theta exactly 360, for example 360.0 * 3600 /
    // 3600.
    const double theta = 360.0 * i / (points - 1);
    std::snprintf(line, sizeof line, "%.6f %.6f\n", theta, 2 + theta / 2);
    text += line;
  }
  return text + "AoverR\n2\n0 2\n360 2\nArea_factor\n1e30\nRatio_factor\n1e30\nTT_position\n360\n";
}

// Dense decks run to the end, and every sample theta of the report's first
// section stands within a step of k × 360 / c; the tables close at 360.
TEST(CompleteRun, DenseDecksSampleTheWholeCircle) {
  for (int points : {3601, 10001}) {
    const Outcome run = run_deck(dense_deck(points));
    ASSERT_EQ(run.status, 0) << points;
    EXPECT_EQ(run.out, "") << points;
    // 3601 points give 39600 samples and a step of about 0.0091; 10001 points give 110000 and
    // about 0.0033.
    const int c = 11 * (points - 1);
    const double step = 360.0 / c;
    std::size_t at = 0;
    for (int k = 0; k < c; ++k) {
      const std::size_t end = run.report.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      // stod stops at the first character that is not part of a number, so it reads only the theta
      // at the start of the row.
      const double theta = std::stod(run.report.substr(at, end - at));
      // The theta shows four decimals.
      ASSERT_LE(std::fabs(theta - k * step), step + 0.00005) << points << " sample " << k;
      at = end + 1;
    }
    // After exactly c sample rows the closing row must follow, then the blank line and the first
    // letter of the d2x header: 28 characters in all. 182 is 2 + 360 / 2.
    EXPECT_EQ(run.report.substr(at, 28), "360.000000 \t 182.000000  \n\nd") << points;
    // The last label of the second-derivative section and the final theta
    // of the curvature section are 360.
    const std::size_t curvature = run.report.find("\nCurvature By Analytical method:\n");
    ASSERT_NE(curvature, std::string::npos);
    const std::size_t mean = run.report.find("\nMean:\n");
    const std::string last_d2 = run.report.substr(0, curvature);
    // The text ends with the last row's line end. Searching back from size - 2 skips it and finds
    // the line end before that row, so the 12 characters compared are the row's theta.
    EXPECT_EQ(last_d2.substr(last_d2.rfind('\n', last_d2.size() - 2) + 1, 12), "360.000000 \t")
        << points;
    const std::string last_curvature = run.report.substr(0, mean);
    EXPECT_EQ(last_curvature.substr(last_curvature.rfind('\n', last_curvature.size() - 2) + 1, 12),
              "360.000000 \t")
        << points;
    EXPECT_NE(run.unified.find("\n360.000000 \t 1.000000\t1.000000\nC absolute"), std::string::npos)
        << points;
  }
}

}  // namespace
