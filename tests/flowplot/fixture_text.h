// Reading the fixture runs under tests/flowplot/fixtures and cutting them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plot.h"

namespace flowplot_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string fixture(const std::string& run, const std::string& file) {
  const std::string text = read_text(fs::path(FLOWPLOT_FIXTURES) / run / file);
  EXPECT_FALSE(text.empty()) << run << "/" << file;
  return text;
}

// The text of a report up to (not including) the first occurrence of literal.
inline std::string before(const std::string& text, const std::string& literal,
                          std::size_t occurrence = 1) {
  std::size_t at = std::string::npos, from = 0;
  for (std::size_t k = 0; k < occurrence; ++k, from = at + 1) at = text.find(literal, from);
  EXPECT_NE(at, std::string::npos) << literal;
  return text.substr(0, at);
}

// The number of rows under a header: lines up to the next empty line or
// the next line that is not made of numbers.
inline std::size_t rows_under(const std::string& text, const std::string& header,
                              std::size_t occurrence = 1) {
  const std::size_t at = before(text, header, occurrence).size() + header.size();
  std::istringstream rest(text.substr(at));
  std::string line;
  std::size_t rows = 0;
  while (std::getline(rest, line) && !line.empty() &&
         (std::isdigit((unsigned char)line[0]) || line[0] == '-'))
    ++rows;
  return rows;
}

// The first number after a header.
inline double number_after(const std::string& text, const std::string& header,
                           std::size_t occurrence = 1) {
  const std::size_t at = before(text, header, occurrence).size() + header.size();
  return std::strtod(text.c_str() + at, nullptr);
}

}  // namespace flowplot_test
