// Oxmere's report text is the shared fixed-notation text and section
// writer.
#pragma once

#include "common/report_text.h"

namespace oxmere {
using flow::append_fixed;
using flow::SectionText;
using flow::SectionWriter;
}  // namespace oxmere
