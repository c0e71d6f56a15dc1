// The summary's lines for a complete run's warnings (see warnings.h).
#include "warnings.h"

#include "safe_files.h"

namespace flow {

std::string describe_warnings(const RunSummary& summary) {
  std::string text;
  for (const std::string& line : summary.warnings)
    text += "Completed with the message \"" + printable_name(line) + "\"\n";
  return text;
}

}  // namespace flow
