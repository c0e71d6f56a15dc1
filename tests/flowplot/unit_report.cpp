// The deck, report and unified data readers on small real runs of both
// programs, on reports cut short where a failed run stops, and on files that
// are not what their name says.

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/deck_reader.h"
#include "descriptors.h"
#include "fixture_text.h"

namespace {

using namespace flowplot;
using namespace flowplot_test;

// These name the two run directories and their report files. fixture() joins directory and file
// under FLOWPLOT_FIXTURES and records a failure when the file is missing or empty, so a misspelt
// name shows up there first.
constexpr const char* kTarnwick = "tarnwick-small";
constexpr const char* kOxmere = "oxmere-small";
constexpr const char* kTarnwickReport = "Area_A_overR_Tarnwickflow.dat";
constexpr const char* kOxmereReport = "Area_A_overR_Oxmereflow.dat";

// Parses the intact deck of the program's own fixture run; a program other than
// kTarnwickDescriptor gets the Oxmere deck. The check is an EXPECT because gtest's ASSERT macros
// return without a value and can't be used in a function that returns one. After a failure the
// caller goes on with whatever parse_deck left in the deck.
Deck deck_of(Program program) {
  Deck deck;
  const Status read =
      program == kTarnwickDescriptor
          ? parse_deck(program, fixture(kTarnwick, "InputForTarnwickflow.dat"), "deck", deck)
          : parse_deck(program, fixture(kOxmere, "InputForOxmereflow.dat"), "deck", deck);
  EXPECT_TRUE(read) << read.message;
  return deck;
}

TEST(Decks, TarnwickStationsFactorsAndTitle) {
  const Deck deck = deck_of(kTarnwickDescriptor);
  // The characters <&> must come back exactly as the deck has them: reading a title does no
  // escaping for markup.
  EXPECT_EQ(deck.title, "Small Tarnwick run: 5 stations with a bump at 180 <&>");
  ASSERT_EQ(deck.area_points.size(), 5u);
  ASSERT_EQ(deck.ratio_points.size(), 5u);
  EXPECT_EQ(deck.area_points[2].theta, 180);
  EXPECT_EQ(deck.area_points[2].value, 260);
  EXPECT_EQ(deck.ratio_points[3].theta, 270);
  EXPECT_EQ(deck.ratio_points[3].value, 7);
  EXPECT_EQ(deck.area_factor, 1.0);
  EXPECT_EQ(deck.ratio_factor, 1.0);
  EXPECT_EQ(deck.tt_position, 270);
}

// An Oxmere deck gives an interval count and bare values, so n intervals need n + 1 values and the
// thetas are worked out, not read. The division is an integer one: 360 div 4 = 90 gives 0, 90,
// 180, 270 and 360.
TEST(Decks, OxmereControlThetasAreMultiplesOf360DivIntervals) {
  const Deck deck = deck_of(kOxmereDescriptor);
  ASSERT_EQ(deck.area_points.size(), 5u);  // 4 intervals
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(deck.area_points[i].theta, 90.0 * double(i));
  EXPECT_EQ(deck.area_points[3].value, 280);
  EXPECT_EQ(deck.ratio_points[4].value, 8);
  EXPECT_EQ(deck.tt_position, 270);

  Deck seven;  // 360 div 7 = 51: the last control theta is 357
  ASSERT_TRUE(
      parse_deck(kOxmereDescriptor,
                 "t\nt\nt\n7\n1 2 3 4 5 6 7 8\nA/R\n1\n0 1\nfactor\n1\nratio factor\n1\nTT\n90\n",
                 "d", seven));
  // Seven intervals take eight values, and the last theta is 7 x 51 = 357, so the last control
  // point of a curve need not lie at 360. The ratio curve has its own count: one interval gives
  // the step 360 div 1 = 360 and its second point at 360.
  ASSERT_EQ(seven.area_points.size(), 8u);
  EXPECT_EQ(seven.area_points[7].theta, 357);
  EXPECT_EQ(seven.ratio_points[1].theta, 360);
}

// The program's own lines for a deck it refuses, as its reader prints them.
std::string program_says(Program program, const std::string& text) {
  flow::DeckText deck_text;
  deck_text.bytes = text;
  char* buffer = nullptr;
  std::size_t size = 0;
  // open_memstream gives the program an ordinary FILE to print to and collects the output in a
  // buffer it allocates. buffer and size are only dependable after a flush or close, so the stream
  // is closed before they are read, and the caller has to free the buffer.
  std::FILE* messages = open_memstream(&buffer, &size);
  flow::DeckCurves curves;
  // The helper is meant for decks the program refuses; an accepted deck is recorded as a failure
  // here, with its text.
  EXPECT_FALSE(program->read_deck(deck_text, messages, &curves)) << text;
  std::fclose(messages);
  // The text is copied out by its size before the buffer is freed.
  const std::string said(buffer, size);
  std::free(buffer);
  return said;
}

// flowplot refuses exactly the decks the program refuses, in one line
// naming the file and giving the program's own words (which name the deck's
// line and the item).
TEST(Decks, ShortOrBrokenDecksGiveTheProgramsOwnLine) {
  // Each text breaks off or goes wrong at one item, and item is what the message must name. For
  // example, a Tarnwick count of 3 followed by two points names control point 3, and an Oxmere
  // count of 2 intervals followed by two values names value 3 of 3. A count of 1 is refused as a
  // Tarnwick point count, while Oxmere accepts 1 as an interval count.
  struct Case {
    bool tarnwick;
    const char* text;
    const char* item;  // what the program names
  } cases[] = {
      {true, "", "the Area point count"},
      {true, "a\nb\nc\n", "the Area point count"},
      {true, "a\nb\nc\n3\n0 1\n180 2\n", "Area control point 3"},
      {true, "a\nb\nc\n2\n0 1\n360 x\n", "the value of Area control point 2"},
      {true, "a\nb\nc\n1\n0 1\n", "the Area point count"},
      {true, "a\nb\nc\n2\n0 1\n360 2\nlabel\n2\n0 1\n360 2\nf\n1\nr\n1\nTT\n",
       "the TT section position"},
      {false, "a\nb\nc\n0\n", "the Area interval count"},
      {false, "a\nb\nc\n2\n1 2\n", "Area control value 3 of 3"},
      {false, "a\nb\nc\n1\n1 2\nt\n1\n1 2\nfactor\n", "the Area deviation factor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Program program = c.tarnwick ? kTarnwickDescriptor : kOxmereDescriptor;
    Deck deck;
    const Status read = parse_deck(program, c.text, "deck", deck);
    EXPECT_FALSE(read);
    const std::string lead = std::string("deck: not a deck ") + program->name + " reads: ";
    // rfind with position 0 can match at the very start only, so this is a test for a prefix. The
    // same form is used for the file names at the start of messages in the tests below.
    EXPECT_EQ(read.message.rfind(lead, 0), 0u) << read.message;
    EXPECT_EQ(read.message.find('\n'), std::string::npos) << read.message;
    EXPECT_NE(read.message.find(c.item), std::string::npos) << read.message;
    // The program's error line, without its blanks and its "Error:- main() - ".
    std::string said = program_says(program, c.text);
    said = said.substr(said.find("Error:- main() - ") + std::strlen("Error:- main() - "));
    // find_last_not_of gives the index of the last character to keep, and adding 1 turns it into a
    // length. The program's line end has to go because the message being searched is a single
    // line.
    said = said.substr(0, said.find_last_not_of(" \n") + 1);
    EXPECT_NE(read.message.find(said), std::string::npos) << read.message << "\n" << said;
  }
}

// The expected numbers come from two sides: some follow from the deck, and the rest are looked up
// in the report text by header with number_after and rows_under. A section stored under the wrong
// curve therefore disagrees with the text it was read from.
TEST(Reports, TarnwickSectionsGoToTheirCurves) {
  const std::string text = fixture(kTarnwick, kTarnwickReport);
  flowplot::Run run;
  const Status read =
      parse_report(kTarnwickDescriptor, text, kTarnwickReport, deck_of(kTarnwickDescriptor), run);
  ASSERT_TRUE(read) << read.message;
  // 5 stations: c = 11 x 4 = 44 samples, plus the end row at 360.
  ASSERT_EQ(run.area.samples.size(), 45u);
  EXPECT_EQ(run.area.samples.front().theta, 0);
  EXPECT_EQ(run.area.samples.front().value, 10);  // the spline passes through its first station
  EXPECT_EQ(run.area.samples.back().theta, 360);
  EXPECT_EQ(run.area.samples.back().value, 370);  // end row: the last station's value
  EXPECT_EQ(run.area.second.size(), 45u);
  EXPECT_EQ(run.ratio.samples.size(), 45u);
  EXPECT_EQ(run.ratio.samples.back().value, 8);
  EXPECT_EQ(run.ratio.second.size(), 45u);
  // The line ends in these headers make them match whole lines. Without the last one, "Unusual
  // Derivative points" would also match the start of the header that goes on "for A_overR". The
  // doubles are compared exactly because both sides are read from the same digits.
  EXPECT_EQ(run.area.mean, number_after(text, "\nMean:\n"));
  EXPECT_EQ(run.area.deviation, number_after(text, "\nStandard Deviation:\n"));
  EXPECT_EQ(run.ratio.mean, number_after(text, "\nMean of A_overR:\n"));
  EXPECT_EQ(run.ratio.deviation, number_after(text, "\nStandard Deviation of A_overR:\n"));
  EXPECT_EQ(run.area.unusual_second.size(), rows_under(text, "\nUnusual Derivative points\n"));
  EXPECT_EQ(run.area.unusual_values.size(), rows_under(text, "\nUnusual Area\n"));
  EXPECT_EQ(run.ratio.unusual_second.size(),
            rows_under(text, "\nUnusual Derivative points for A_overR\n"));
  // These two are ASSERTs because the lines below index element 0, which an empty section would
  // not have.
  ASSERT_GT(run.area.unusual_second.size(), 0u);
  ASSERT_GT(run.ratio.unusual_second.size(), 0u);
  // Theta is the first column of a row, so the first number after the header is the theta of the
  // section's first row.
  EXPECT_EQ(run.area.unusual_second[0].theta, number_after(text, "\nUnusual Derivative points\n"));
  EXPECT_EQ(run.area.unusual_values[0].theta, run.area.unusual_second[0].theta);
  EXPECT_EQ(run.area.points.size(), 5u);
  EXPECT_EQ(run.area.factor, 1.0);
}

// Oxmere prints some headers in the same words for both curves, so only their order tells the Area
// section from the A/R one. Occurrence 1 in the lookups below is Area and occurrence 2 is A/R;
// mixing them up would swap the curves' figures.
TEST(Reports, OxmereRepeatedHeadersAreTakenInOrder) {
  const std::string text = fixture(kOxmere, kOxmereReport);
  flowplot::Run run;
  const Status read =
      parse_report(kOxmereDescriptor, text, kOxmereReport, deck_of(kOxmereDescriptor), run);
  ASSERT_TRUE(read) << read.message;
  // 4 intervals: s = 44 samples and the end record (360, last control value).
  ASSERT_EQ(run.area.samples.size(), 45u);
  EXPECT_EQ(run.area.samples.front().value,
            10);  // a Bezier curve starts at its first control point
  EXPECT_EQ(run.area.samples.back().theta, 360);
  EXPECT_EQ(run.area.samples.back().value, 370);
  EXPECT_EQ(run.ratio.samples.back().value, 8);
  EXPECT_EQ(run.area.second.size(), 45u);
  EXPECT_EQ(run.ratio.second.size(), 45u);
  // "Mean:" and "Unusual Derivative points" occur once per curve.
  EXPECT_EQ(run.area.mean, number_after(text, "\nMean:\n", 1));
  // before() starts its second search one character past the first match, which makes occurrence 2
  // the A/R curve's header.
  EXPECT_EQ(run.ratio.mean, number_after(text, "\nMean:\n", 2));
  EXPECT_EQ(run.ratio.deviation, number_after(text, "\nStandard Deviation:\n", 2));
  EXPECT_EQ(run.area.unusual_second.size(), rows_under(text, "\nUnusual Derivative points\n", 1));
  EXPECT_EQ(run.ratio.unusual_second.size(), rows_under(text, "\nUnusual Derivative points\n", 2));
  EXPECT_EQ(run.ratio.unusual_values.size(), rows_under(text, "\nA/R at Unusual points\n"));
  ASSERT_GT(run.ratio.unusual_second.size(), 0u);
  EXPECT_EQ(run.ratio.unusual_second[0].theta,
            number_after(text, "\nUnusual Derivative points\n", 2));
}

// parse_unified gets no deck, and each run starts out fresh, so the TT position and the values
// checked here have to come from the unified file itself.
TEST(UnifiedData, RowsAndTheValuesAtTT) {
  struct Case {
    Program program;
    const char* run;
    const char* file;
    const char* data_header;
  } cases[] = {
      {kTarnwickDescriptor, kTarnwick, "UnifiedData_Tarnwickflow.dat",
       "Theta\t\tArea(Q1)\tArea/R(Q2)\n"},
      {kOxmereDescriptor, kOxmere, "UnifiedData_Oxmereflow.dat", "C Theta\t\tArea(Q1)\tA/R(Q2)\n"},
  };
  for (const Case& c : cases) {
    const std::string text = fixture(c.run, c.file);
    flowplot::Run run;
    const Status read = parse_unified(c.program, text, c.file, run);
    ASSERT_TRUE(read) << read.message;
    // data_header is the column heading straight above the rows, tabs included. rows_under stops
    // at the first line that doesn't start with a digit or a minus sign, so the later section of
    // the file is not counted.
    EXPECT_EQ(run.unified.size(), rows_under(text, c.data_header));
    EXPECT_EQ(run.tt_position, 270);
    EXPECT_EQ(run.unified.front().theta, 0);
    EXPECT_EQ(run.unified.back().theta, 360);
    // Each curve is normalised by its own value at TT: the row at 270 reads 1, 1.
    bool at_tt = false;
    // at_tt starts out false, so a file with no row at 270 fails as well as one whose row there is
    // not 1, 1.
    for (const UnifiedRow& row : run.unified)
      if (row.theta == 270) at_tt = row.area == 1 && row.ratio == 1;
    EXPECT_TRUE(at_tt) << c.run;
  }
  // A spline through the stations takes the station values at 270.
  flowplot::Run run;
  ASSERT_TRUE(parse_unified(kTarnwickDescriptor, fixture(kTarnwick, "UnifiedData_Tarnwickflow.dat"),
                            "u", run));
  // q1 is the Area at TT and q2 the A/R, both before normalising. 7 is also the value of the
  // deck's A/R station at 270. The check is for Tarnwick alone, since a Bezier curve in general
  // passes through its end control points but not the inner ones.
  EXPECT_EQ(run.q1, 280);
  EXPECT_EQ(run.q2, 7);
}

// The first three lines are read as the analysers read them: at most 1023
// characters at a time, so a first line of exactly 1023 characters takes
// two of the three reads (its text, then its line end alone).  The title is
// the first line without its line end, CR LF included.
TEST(Decks, TitleLinesAreReadAsTheAnalysersReadThem) {
  // Both bodies start at the Area count, the first item after the three title lines. They describe
  // curves over 0 to 360 with TT at 90, but Tarnwick's gives 2 points and Oxmere's 2 intervals
  // with 3 values.
  const std::string tarnwick_body = "2\n0 1\n360 2\nlabel\n2\n0 1\n360 2\nf\n1\nr\n1\nTT\n90\n";
  const std::string oxmere_body = "2\n1 2 3\nA/R\n1\n0 1\nfactor\n1\nratio factor\n1\nTT\n90\n";
  const auto crlf = [](std::string text) {
    // After the insert the line end sits at at + 1, so the search goes on from at + 2. Going on
    // from at + 1 would find the same line end again and never finish.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
      text.insert(at, 1, '\r');
    return text;
  };
  // These lengths lie on either side of the limit: 1022 characters and their line end fill one
  // read of 1023, 1023 characters leave the line end for a second read, and 1024 leave "x" and the
  // line end. In the last two cases the title still has to come back whole.
  const std::string x1022(1022, 'x'), x1023(1023, 'x'), x1024(1024, 'x');
  // head is chosen so that its lines take up the three reads, after which the body's count comes
  // next. In the error case one line is left over and "third" is read as the count. The expected
  // words start at "count" because the programs name the item differently, as a point count and an
  // interval count.
  const struct {
    const char* what;
    std::string head;  // the lines before the Area count
    std::string title;
    const char* error;  // "" when the deck reads
  } cases[] = {
      {"CR LF line ends", crlf("Design A\nsecond\nthird\n"), "Design A", ""},
      {"a CR inside the title stays", "a\rb\r\nsecond\nthird\n", "a\rb", ""},
      {"1022 characters, three lines", x1022 + "\nsecond\nthird\n", x1022, ""},
      {"1023 characters, two lines", x1023 + "\nsecond\n", x1023, ""},
      // The first read takes 1023 characters, the second the line end, the
      // third "second": the count is read from line 3.
      {"1023 characters, three lines", x1023 + "\nsecond\nthird\n", x1023,
       "count is not a number in "},
      {"1024 characters, two lines", x1024 + "\nsecond\n", x1024, ""},  // 1023, then "x\n"
  };
  for (const auto& c : cases) {
    for (const bool tarnwick : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (tarnwick ? ", Tarnwick" : ", Oxmere"));
      std::string body = tarnwick ? tarnwick_body : oxmere_body;
      // Only the first case gets a body with CR LF. The second case's head contains CR LF too, but
      // not "Design", so its body keeps plain line ends and the deck mixes both kinds.
      if (c.head.find("\r\n") != std::string::npos && c.head.find("Design") != std::string::npos)
        body = crlf(body);
      Deck deck;
      const Status read = parse_deck(tarnwick ? kTarnwickDescriptor : kOxmereDescriptor,
                                     c.head + body, "deck", deck);
      // A refused deck is checked by its message alone, as its fields have no expected values.
      if (*c.error != '\0') {
        EXPECT_NE(read.message.find(c.error), std::string::npos) << read.message;
        continue;
      }
      ASSERT_TRUE(read) << read.message;
      EXPECT_EQ(deck.title, c.title);
      // The body's count of 2 means two points to Tarnwick and two intervals, hence three points,
      // to Oxmere. The last theta is 360 for both: Tarnwick's is written in the deck, and Oxmere's
      // is 2 x (360 div 2).
      ASSERT_EQ(deck.area_points.size(), tarnwick ? 2u : 3u);
      EXPECT_EQ(deck.area_points.back().theta, 360);
      EXPECT_EQ(deck.tt_position, 90);
    }
  }
}

// Each sampled section must hold the rows the deck implies: one row fewer
// is named with the counts.  Tarnwick's 5 stations give 11 x 4 + 1 = 45
// samples; Oxmere's 4 intervals 45 samples and 5 control points.
TEST(Reports, ASectionShortOfOneRowNamesItsCounts) {
  // header and next bound the section in the text, name is what the message calls it, and rows is
  // its full count. The name can differ from the header: Oxmere's " D2x at control pts" is
  // reported with "(Area)" added. The "d2x" section has one row per station, hence 5, while the
  // sampled sections have 45.
  const struct {
    Program program;
    const char* header;
    const char* next;
    const char* name;
    int rows;
    const char* why;
  } cases[] = {
      {kTarnwickDescriptor, "\nd2x\n", "\nd2x By Analytical method:\n", "d2x", 5,
       "the deck's Area points"},
      {kTarnwickDescriptor, "\nd2x By Analytical method:\n", "\nCurvature By Analytical method:\n",
       "d2x By Analytical method:", 45, "the deck's Area points"},
      {kTarnwickDescriptor, "\nCurvature By Analytical method:\n", "\nMean:\n",
       "Curvature By Analytical method:", 45, "the deck's Area points"},
      {kTarnwickDescriptor, "\nd2x By Analytical method for A_overR:\n", "\nMean of A_overR:\n",
       "d2x By Analytical method for A_overR:", 45, "the deck's A/R points"},
      {kOxmereDescriptor, "\nd2x by Taylor's series\n", "\n D2x at control pts\n",
       "d2x by Taylor's series", 45, "the deck's Area intervals"},
      {kOxmereDescriptor, "\n D2x at control pts\n", "\nMean:\n", " D2x at control pts (Area)", 5,
       "the deck's Area intervals"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool tarnwick = c.program == kTarnwickDescriptor;
    std::string text =
        fixture(tarnwick ? kTarnwick : kOxmere, tarnwick ? kTarnwickReport : kOxmereReport);
    const std::size_t header = text.find(c.header);
    // The search starts past the header's first character, so it finds the heading that follows
    // this section and not one earlier in the report.
    const std::size_t next = text.find(c.next, header + 1);
    ASSERT_NE(next, std::string::npos);
    // The full count is confirmed first, so that taking away one row really leaves rows - 1.
    ASSERT_EQ(rows_under(text, c.header), std::size_t(c.rows));
    // Starting at next - 2 keeps the search from stopping at the last row's own line end. It finds
    // the line end before that row, and adding 1 gives the row's first character.
    const std::size_t last_row = text.rfind('\n', next - 2) + 1;  // the section's last row
    text.erase(last_row, next - last_row);
    const std::size_t line =
        2 + std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(header), '\n'));
    flowplot::Run run;
    const Status read = parse_report(c.program, text, "report.dat", deck_of(c.program), run);
    EXPECT_EQ(read.message, "report.dat: line " + std::to_string(line) + ": section \"" + c.name +
                                "\" has " + std::to_string(c.rows - 1) + " rows where " + c.why +
                                " give " + std::to_string(c.rows));
  }
}

// A report cut in its last section, "Unified Area After removing
// duplicates": in the middle of a row (the whole message: file, line and
// section), or just before its header.
TEST(Reports, CutInTheLastSectionIsNamedWithItsLine) {
  const char* const last = "\nUnified Area After removing duplicates\n";
  for (const Program program : {kTarnwickDescriptor, kOxmereDescriptor}) {
    const bool tarnwick = program == kTarnwickDescriptor;
    SCOPED_TRACE(tarnwick ? "Tarnwick" : "Oxmere");
    const std::string report =
        fixture(tarnwick ? kTarnwick : kOxmere, tarnwick ? kTarnwickReport : kOxmereReport);
    ASSERT_GT(rows_under(report, last), 0u);
    const auto lines = [](const std::string& text) {
      return std::size_t(std::count(text.begin(), text.end(), '\n'));
    };
    // Dropping three characters takes the final line end and the tail of the last row, so the text
    // stops inside a line. That line is the number of line ends left, plus 1.
    const std::string mid_row = report.substr(0, report.size() - 3);
    flowplot::Run run;
    EXPECT_EQ(parse_report(program, mid_row, "report.dat", deck_of(program), run).message,
              "report.dat: line " + std::to_string(lines(mid_row) + 1) +
                  ": section \"Unified Area After removing duplicates\" is cut short in the middle "
                  "of a row");
    const std::string message =
        parse_report(program, before(report, last), "report.dat", deck_of(program), run).message;
    EXPECT_EQ(
        message.rfind(
            "report.dat: ends before section \"Unified Area After removing duplicates\" (line ", 0),
        0u)
        << message;
    // Together with the check above this covers the whole message except the line number in the
    // brackets, which is left open.
    EXPECT_EQ(message.substr(message.find(')')), "): the run that wrote it did not finish")
        << message;
  }
}

// A failed run stops writing at a section boundary; a killed one anywhere.
TEST(Reports, CutShortReportsNameTheMissingSection) {
  // expected is a part of the message, not all of it; the loop checks separately that the message
  // starts with the file name.
  struct Case {
    Program program;
    std::string text;
    const char* expected;
  };
  const std::string tarnwick = fixture(kTarnwick, kTarnwickReport);
  const std::string oxmere = fixture(kOxmere, kOxmereReport);
  // Each text is cut just before a header, so the reader meets the end of the file where that
  // section should start. For a header that Oxmere prints twice, the message adds the curve:
  // cutting at the second "Standard Deviation:" names "Standard Deviation: (A/R)".
  const Case cases[] = {
      {kTarnwickDescriptor, before(tarnwick, "\nd2x\n"), "ends before section \"d2x\""},
      {kTarnwickDescriptor, before(tarnwick, "\nMean:\n"), "ends before section \"Mean:\""},
      {kTarnwickDescriptor, before(tarnwick, "\n Data points of A_overR\n"),
       "ends before section \" Data points of A_overR\""},
      {kTarnwickDescriptor, before(tarnwick, "\nUnified Area After removing duplicates\n"),
       "ends before section \"Unified Area After removing duplicates\""},
      {kTarnwickDescriptor, tarnwick.substr(0, tarnwick.size() - 3),
       "cut short in the middle of a row"},
      // The range error leaves the first two lines alone.
      {kOxmereDescriptor, "Control Points are:\nTheta\t\tA\n",
       "ends before section \"Data Points are:\""},
      {kOxmereDescriptor, before(oxmere, "\nStandard Deviation:\n", 2),
       "ends before section \"Standard Deviation: (A/R)\""},
      {kOxmereDescriptor, before(oxmere, "\nExtra Area \n"), "ends before section \"Extra Area \""},
  };
  for (const Case& c : cases) {
    flowplot::Run run;
    const Deck deck = deck_of(c.program);
    const Status read = parse_report(c.program, c.text, "report.dat", deck, run);
    ASSERT_FALSE(read) << c.expected;
    EXPECT_EQ(read.message.rfind("report.dat: ", 0), 0u) << read.message;
    EXPECT_NE(read.message.find(c.expected), std::string::npos) << read.message;
  }
  // Rows cut inside a section are fewer than the deck asks for.
  const std::string cut = before(tarnwick, "\nd2x\n");
  const std::string short_rows =
      cut.substr(0, cut.rfind('\n', cut.size() - 2) + 1) + tarnwick.substr(cut.size());
  flowplot::Run run;
  const Status read = parse_report(kTarnwickDescriptor, short_rows, "report.dat",
                                   deck_of(kTarnwickDescriptor), run);
  EXPECT_NE(
      read.message.find(
          "report.dat: line 1: section \"Area data points\" has 44 rows where the deck's Area "
          "points give 45"),
      std::string::npos)
      << read.message;
}

TEST(Reports, ForeignFilesNameTheLineAndTheSectionExpected) {
  struct Case {
    Program program;
    std::string text;
    std::string expected;
  };
  std::string renamed = fixture(kTarnwick, kTarnwickReport);
  // 21 is the length of the header with both its line ends. The replacement has two line ends as
  // well, so the lines keep their numbers.
  renamed.replace(renamed.find("\nStandard Deviation:\n"), 21, "\nStd deviation:\n");
  // Here the search text has no leading line end, so the header's own one is already in the count
  // and adding 1 is enough.
  const std::size_t renamed_line =
      1 +
      std::size_t(std::count(
          renamed.begin(), renamed.begin() + std::ptrdiff_t(renamed.find("Std deviation")), '\n'));
  const Case cases[] = {
      {kTarnwickDescriptor, fixture(kTarnwick, "InputForTarnwickflow.dat"),
       "report.dat: line 1: expected a row of section \"Area data points\" or section \"d2x\", "
       "found \"Small Tarnwick"},
      {kTarnwickDescriptor, fixture(kOxmere, kOxmereReport),
       "report.dat: line 1: expected a row of section \"Area data points\""},
      {kOxmereDescriptor, fixture(kTarnwick, kTarnwickReport),
       "report.dat: line 1: expected section \"Control Points are:\""},
      {kTarnwickDescriptor, renamed,
       "report.dat: line " + std::to_string(renamed_line) +
           ": expected section \"Standard Deviation:\", found \"Std deviation:\""},
      {kTarnwickDescriptor, fixture(kTarnwick, kTarnwickReport) + "trailing words\n", "not a row"},
      {kTarnwickDescriptor, "", "report.dat: empty"},
  };
  for (const Case& c : cases) {
    flowplot::Run run;
    const Status read = parse_report(c.program, c.text, "report.dat", deck_of(c.program), run);
    ASSERT_FALSE(read) << c.expected;
    // "not a row" is a marker for this case and not text from the message; what is checked is that
    // the message quotes the stray line.
    if (c.expected == "not a row")
      EXPECT_NE(read.message.find("found \"trailing words\""), std::string::npos) << read.message;
    else
      EXPECT_NE(read.message.find(c.expected), std::string::npos) << read.message;
  }
}

TEST(UnifiedData, EmptyCutOrForeign) {
  const std::string text = fixture(kTarnwick, "UnifiedData_Tarnwickflow.dat");
  struct Case {
    Program program;
    std::string text;
    const char* expected;
  } cases[] = {
      {kTarnwickDescriptor, "", "u.dat: empty: the run that wrote it did not finish"},
      {kTarnwickDescriptor, before(text, "C absolute values"),
       "u.dat: ends before section \"C absolute values at TT section\""},
      {kOxmereDescriptor, text, "u.dat: line 1: expected section \"C Normalized values\""},
      {kTarnwickDescriptor, text + "1 2 3\n",
       "section \"C absolute values at TT section\" has 2 rows"},
  };
  for (const Case& c : cases) {
    flowplot::Run run;
    const Status read = parse_unified(c.program, c.text, "u.dat", run);
    ASSERT_FALSE(read) << c.expected;
    EXPECT_NE(read.message.find(c.expected), std::string::npos) << read.message;
  }
}

}  // namespace

namespace {

// Damaged files of every kind: the readers either take them or name the
// file in their message, and whatever they take can be drawn.
TEST(Reports, DamagedFilesAreReportedOrDrawn) {
  // The seed is fixed and the standard defines the output of mt19937, so the same damage is made
  // on each run and a failure can be repeated. One generator serves both programs: adding or
  // removing a draw changes the edits that follow it, Oxmere's included.
  std::mt19937 random(20261222);
  // Characters that numbers and rows are made of, with the letters to spell nan and inf, so that
  // many edits still look like a number and get past the first checks of a reader.
  const char alphabet[] = "0123456789.-+eE \t\nnaifx:";
  const struct {
    Program program;
    const char* run;
    const char* deck;
    const char* report;
    const char* unified;
  } programs[] = {
      {kTarnwickDescriptor, kTarnwick, "InputForTarnwickflow.dat", kTarnwickReport,
       "UnifiedData_Tarnwickflow.dat"},
      {kOxmereDescriptor, kOxmere, "InputForOxmereflow.dat", kOxmereReport,
       "UnifiedData_Oxmereflow.dat"},
  };
  for (const auto& p : programs) {
    // The order deck, report, unified is relied on below, where damaged[0], damaged[1] and
    // damaged[2] go to their readers.
    const std::string files[] = {fixture(p.run, p.deck), fixture(p.run, p.report),
                                 fixture(p.run, p.unified)};
    for (int trial = 0; trial < 600; ++trial) {
      std::string damaged[3] = {files[0], files[1], files[2]};
      // trial % 3 picks the file, so each of the three is damaged in 200 of the 600 trials. The
      // same value sets the number of edits: 1 for the deck, 2 for the report and 3 for the
      // unified data.
      std::string& target = damaged[trial % 3];
      // An edit can leave the file empty, and the position is taken modulo its size, so the loop
      // has to stop there to avoid dividing by zero.
      for (int edit = 0, edits = 1 + trial % 3; edit < edits && !target.empty(); ++edit) {
        const std::size_t at = random() % target.size();
        // sizeof counts the terminating null of the array, and subtracting 1 keeps it from being
        // picked.
        const char c = alphabet[random() % (sizeof alphabet - 1)];
        switch (random() % 4) {
          case 0:
            target[at] = c;
            break;
          case 1:
            target.insert(at, 1, c);
            break;
          case 2:
            // Removes 1 to 40 characters; erase stops at the end of the text when fewer are left.
            target.erase(at, 1 + random() % 40);
            break;
          default:
            // at is below the size, so this cuts the file off there, as when a run is killed while
            // writing.
            target.resize(at);
            break;
        }
      }
      Deck deck;
      const Status read_deck = parse_deck(p.program, damaged[0], "deck.dat", deck);
      if (!read_deck) {
        EXPECT_EQ(read_deck.message.rfind("deck.dat: ", 0), 0u) << read_deck.message;
        // A refused file ends the trial, since the later steps build on what was read. A damaged
        // deck that is accepted goes on to the intact report, which may then be refused because
        // its row counts no longer match the deck.
        continue;
      }
      flowplot::Run run;
      const Status read_report = parse_report(p.program, damaged[1], "report.dat", deck, run);
      if (!read_report) {
        EXPECT_EQ(read_report.message.rfind("report.dat: ", 0), 0u) << read_report.message;
        continue;
      }
      // Reads into the same run as the report, so the drawing below gets the data of both files.
      const Status read_unified = parse_unified(p.program, damaged[2], "unified.dat", run);
      if (!read_unified) {
        EXPECT_EQ(read_unified.message.rfind("unified.dat: ", 0), 0u) << read_unified.message;
        continue;
      }
      // The span covers the one run without copying it, so run has to outlive the call.
      const std::string svg = render_svg(std::span<const flowplot::Run>(&run, 1));
      // The closing tag and its line end are 7 characters; finding them last shows that the
      // drawing was written through to its end.
      EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    }
  }
}

}  // namespace
