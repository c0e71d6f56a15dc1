// The benchmark decks' curves (bench/decks.py): each rises smoothly with
// one local bump, like the shipped examples, and Tarnwick's deck of
// `points` stations a curve, the same text decks.tarnwick_deck writes.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace bench {

inline double area(double theta) {
  return 4.0 + 1796.0 * std::pow(theta / 360.0, 1.08) +
         38.0 * std::exp(-std::pow((theta - 200.0) / 10.0, 2));
}

inline double ratio(double theta) {
  return 0.05 + 17.9 * std::pow(theta / 360.0, 1.05) +
         0.45 * std::exp(-std::pow((theta - 120.0) / 10.0, 2));
}

inline std::string tarnwick_deck(int points) {
  std::string text = "benchmark deck\n" + std::to_string(points) +
                     " stations per curve\ntheta value\n" + std::to_string(points) + "\n";
  char line[64];
  for (int curve = 0; curve < 2; ++curve) {
    if (curve == 1) text += "AoverR_points\n" + std::to_string(points) + "\n";
    for (int i = 0; i < points; ++i) {
      const double t = 360.0 * i / (points - 1);
      std::snprintf(line, sizeof line, curve == 0 ? "%.6f\t%.4f\n" : "%.6f\t%.5f\n", t,
                    curve == 0 ? area(t) : ratio(t));
      text += line;
    }
  }
  return text + "Area_factor\n2.5\nRatio_factor\n2.5\nTT_position\n350\n";
}

}  // namespace bench
