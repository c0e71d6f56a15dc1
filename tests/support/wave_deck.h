// A Tarnwick deck of `points` stations on a gentle wave, and a two-point
// A/R curve: as long as a test needs a run or a picture to last.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

inline std::string tarnwick_wave_deck(int points) {
  std::string text = "wave\ndeck\nfixture\n" + std::to_string(points) + "\n";
  char line[64];
  for (int i = 0; i < points; ++i) {
    std::snprintf(line, sizeof line, "%.6f %.6f\n", 360.0 * i / (points - 1),
                  100 + std::sin(i / 50.0));
    text += line;
  }
  return text + "AoverR\n2\n0 1\n360 1\nArea_factor\n1\nRatio_factor\n1\nTT_position\n100\n";
}
