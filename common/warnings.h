// What a complete run says of the lines it printed all the same
// (RunSummary::warnings), so that a reader of its summary knows the run
// completed with them.
#pragma once

#include <string>

#include "program.h"

namespace flow {

// One line per warning: `Completed with the message " Error:- ... "`, the
// line as printed between its quote marks, a control byte escaped; "" for
// none.
std::string describe_warnings(const RunSummary& summary);

}  // namespace flow
