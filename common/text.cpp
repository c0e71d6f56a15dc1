// Text checks and joins (see text.h).
#include "text.h"

#include <algorithm>

namespace flow {

// Checks UTF-8 and folds printed lines into one. utf8_length takes the length from the lead byte,
// then tests the bytes after it; i must be below text.size(), since the lead is read unchecked.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  // Leads 0x80 to 0xC1 get 0: continuation bytes, and the two that could only begin overlong
  // forms.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  const unsigned char second = byte(i + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

std::string one_line_of(std::string_view lines, std::initializer_list<std::string_view> leads) {
  std::string text;
  while (!lines.empty()) {
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 1, lines.size()));
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    for (const std::string_view lead : leads)
      if (line.substr(0, lead.size()) == lead) {
        // Just the first lead that matches is cut, so a longer lead must be listed before its own
        // beginning.
        line.remove_prefix(lead.size());
        break;
      }
    text += (text.empty() ? "" : " | ") + std::string(line);
  }
  return text;
}

}  // namespace flow
