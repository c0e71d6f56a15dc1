// flowplot's table of programs: each program's names as the output formats
// (common/output_format.h) give them.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "common/output_format.h"
#include "plot.h"

namespace {

// The file names and program names flowplot takes from the formats.
TEST(OutputFormats, FlowplotProgramsUseTheFormatsFileNames) {
  struct Case {
    flowplot::Program program;
    const char* name;
    const char* deck;
    const char* report;
    const char* unified;
  } cases[] = {
      {flowplot::Program::tarnwick, "Tarnwick", "InputForTarnwickflow.dat",
       "Area_A_overR_Tarnwickflow.dat", "UnifiedData_Tarnwickflow.dat"},
      {flowplot::Program::oxmere, "Oxmere", "InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat",
       "UnifiedData_Oxmereflow.dat"},
  };
  ASSERT_EQ(flowplot::programs().size(), std::size(cases));
  for (const Case& c : cases) {
    const flowplot::FileNames names = flowplot::file_names(c.program);
    EXPECT_EQ(std::string(flowplot::program_name(c.program)), c.name);
    EXPECT_EQ(std::string(names.deck), c.deck);
    EXPECT_EQ(std::string(names.report), c.report);
    EXPECT_EQ(std::string(names.unified), c.unified);
    const flow::OutputFormat& format = *flowplot::program_entry(c.program).format;
    EXPECT_EQ(std::string(format.report), c.report);
    EXPECT_EQ(format.samples_per_interval, 11);
  }
  EXPECT_EQ(std::size(flow::kFormats), std::size(cases));
}

}  // namespace
