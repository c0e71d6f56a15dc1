// The classes of a flagged sample, and every fact the outputs show of each:
// the one enumeration of them.  What a sample is, judged from the curve's
// own numbers (findings.h): a feature of the curve, the spread that
// rounding alone gives, or the end condition's pull near an end.  A new
// class is a line in kFindingClasses; the summary, the results file, the
// study table, flowplot and the library take their names from here.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

namespace flow {

enum class FindingClass { finding, rounding_noise, end_effect };

struct FindingClassFacts {
  FindingClass kind;
  const char* name;       // in the results file, the picture and the library: "rounding noise"
  const char* count_key;  // its count in the results file and the table: "rounding_noise"
  const char* one;        // the summary's count of one: " end effect"
  const char* many;       // and of several: " end effects"
};

// In the enumeration's order.
inline constexpr FindingClassFacts kFindingClasses[] = {
    {FindingClass::finding, "finding", "findings", " finding", " findings"},
    {FindingClass::rounding_noise, "rounding noise", "rounding_noise", " rounding noise",
     " rounding noise"},
    {FindingClass::end_effect, "end effect", "end_effects", " end effect", " end effects"},
};
inline constexpr std::size_t kFindingClassCount = std::size(kFindingClasses);

constexpr bool classes_in_order() {
  for (std::size_t k = 0; k < kFindingClassCount; ++k)
    if (static_cast<std::size_t>(kFindingClasses[k].kind) != k) return false;
  return true;
}
static_assert(classes_in_order(), "kFindingClasses lists the classes in their enumeration's order");

constexpr const FindingClassFacts& facts_of(FindingClass kind) {
  return kFindingClasses[static_cast<std::size_t>(kind)];
}

// "finding", "rounding noise", "end effect".
constexpr const char* class_name(FindingClass kind) { return facts_of(kind).name; }

// The number of unusual samples of each class.
struct ClassCounts {
  std::array<int, kFindingClassCount> of{};
  int& operator[](FindingClass kind) { return of[static_cast<std::size_t>(kind)]; }
  int operator[](FindingClass kind) const { return of[static_cast<std::size_t>(kind)]; }
};

}  // namespace flow
