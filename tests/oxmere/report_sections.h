// Reading the rows of one section of an Oxmere report back.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace oxmere_report {

// The thetas of the rows of the first section under `header` at or after
// `from`, up to the next empty line.
inline std::vector<double> section_thetas(const std::string& report, const std::string& header,
                                          std::size_t from = 0) {
  std::vector<double> thetas;
  std::size_t at = report.find(header, from);
  if (at == std::string::npos) return thetas;
  at += header.size();
  while (at < report.size() && report[at] != '\n') {
    const std::size_t end = report.find('\n', at);
    thetas.push_back(std::stod(report.substr(at, end - at)));
    at = end + 1;
  }
  return thetas;
}

// The rows of that section as (theta, value) pairs, as printed.
struct Row {
  double theta;
  double value;
};
inline std::vector<Row> section_rows(const std::string& report, const std::string& header,
                                     std::size_t from = 0) {
  std::vector<Row> rows;
  std::size_t at = report.find(header, from);
  if (at == std::string::npos) return rows;
  at += header.size();
  while (at < report.size() && report[at] != '\n') {
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    char* rest = nullptr;
    const double theta = std::strtod(line.c_str(), &rest);
    rows.push_back({theta, std::strtod(rest, nullptr)});
    at = end + 1;
  }
  return rows;
}

}  // namespace oxmere_report
