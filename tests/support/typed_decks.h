// Decks retyped for the tests of the finding classes: the same numbers
// written with more digits, which the classes count as finer known.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace flow_test {

// The deck with every value of its lists of whole numbers (a line of more
// than one) typed with one decimal more: "2400" becomes "2400.0", known to
// +/-0.05 instead of +/-0.5.  Counts, alone on their lines, stay whole.
inline std::string one_more_decimal(const std::string& deck) {
  std::istringstream lines(deck);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> items;
    for (std::string word; words >> word;) items.push_back(word);
    const bool values =
        items.size() > 1 && std::all_of(items.begin(), items.end(), [](const std::string& w) {
          return w.find_first_not_of("0123456789") == std::string::npos;
        });
    if (!values) {
      out += line + "\n";
      continue;
    }
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i] + ".0";
    out += "\n";
  }
  return out;
}

}  // namespace flow_test
