// The sampling pass of one curve: dense sample table, end row, the value at
// the TT section position and, for the Area curve, the knot second
// derivatives.
#include <cstdio>

#include "stages.h"

namespace tarnwick {

int sampling_pass(Curve curve, const SplineCurve& spline, float tt_position,
                  std::FILE* report, float* sample_thetas, float* sample_values,
                  float* q) {
  const int s = sample_count(spline.n);
  SplineSession session = begin_session(spline);

  if (curve == Curve::AoverR) std::fprintf(report, "\n Data points of A_overR\n");

  float theta = 0.0f;
  sample_thetas[0] = 0.0f;
  for (int i = 0; i < s; ++i) {
    if (spline_value(session, sample_thetas[i], &sample_values[i]) != 0) {
      std::printf("\n Error:- main() - returned by cubic spline \n");
      return 1;
    }
    std::fprintf(report, "%0.4f \t \t %f  \n", double(sample_thetas[i]), double(sample_values[i]));
    theta = advance_theta(theta, s);
    sample_thetas[i + 1] = theta;
  }

  // The table closes at 360 with the last control value; the row already
  // written for index s - 1 keeps the sampled point.
  sample_thetas[s - 1] = 360.0f;
  sample_values[s - 1] = spline.y[spline.n - 1];
  std::fprintf(report, "%f \t %f  \n", double(sample_thetas[s - 1]), double(sample_values[s - 1]));

  if (curve == Curve::Area && tt_position > sample_thetas[s - 1]) {
    std::printf("\n Error:- main() - Area(Q1) - Q1 position is exceeding the range \n");
    return 1;
  }
  if (tt_position == sample_thetas[s - 1]) {
    *q = sample_values[s - 1];
  } else if (spline_value(session, tt_position, q) != 0) {
    if (curve == Curve::Area) {
      std::printf("\n Error:- main() - Area(Q1) - cubic_spline() - returned by cubic spline \n");
    } else {
      std::printf("\n Error:- main() - Area/R(Q2) - cubic_spline() - returned by cubic spline \n");
    }
    return 1;
  }

  if (curve == Curve::Area) {
    std::fprintf(report, "\nd2x\n");
    for (int i = 0; i < spline.n; ++i) std::fprintf(report, "%f\n", double(spline.y2[i]));
  }
  return 0;
}

void write_d2_section(std::FILE* report, const char* header, const float* d2_samples, int c) {
  std::fprintf(report, "%s", header);
  float theta = 0.0f;
  for (int k = 0; k <= c; ++k) {
    std::fprintf(report, "%f \t \t %f\n", double(theta), double(d2_samples[k]));
    theta = advance_theta(theta, c);
  }
}

}  // namespace tarnwick
