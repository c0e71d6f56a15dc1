// flowplot's programs: each program's names as its descriptor and output
// format give them, found through the registry.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "common/output_format.h"
#include "descriptors.h"
#include "plot.h"

namespace {

using flowplot_test::kOxmereDescriptor;
using flowplot_test::kTarnwickDescriptor;

// The file names and program names flowplot takes from the descriptors.
TEST(OutputFormats, FlowplotProgramsUseTheFormatsFileNames) {
  struct Case {
    flowplot::Program program;
    const char* name;
    const char* deck;
    const char* report;
    const char* unified;
  } cases[] = {
      {kTarnwickDescriptor, "Tarnwick", "InputForTarnwickflow.dat", "Area_A_overR_Tarnwickflow.dat",
       "UnifiedData_Tarnwickflow.dat"},
      {kOxmereDescriptor, "Oxmere", "InputForOxmereflow.dat", "Area_A_overR_Oxmereflow.dat",
       "UnifiedData_Oxmereflow.dat"},
  };
  ASSERT_EQ(flow::registered_programs().size(), std::size(cases));
  for (const Case& c : cases) {
    ASSERT_NE(c.program, nullptr) << c.name;
    const flowplot::FileNames names = flowplot::file_names(c.program);
    EXPECT_EQ(std::string(flowplot::program_name(c.program)), c.name);
    EXPECT_EQ(std::string(names.deck), c.deck);
    EXPECT_EQ(std::string(names.report), c.report);
    EXPECT_EQ(std::string(names.unified), c.unified);
    const flow::OutputFormat& format = *c.program->format;
    EXPECT_EQ(std::string(format.report), c.report);
    EXPECT_EQ(format.samples_per_interval, 11);
  }
}

}  // namespace
