// The sampling pass of one curve (sample table, end row, the value at the
// TT section position) and the report's list writers.
#include <cmath>
#include <cstdio>

#include "stages.h"

namespace tarnwick {

float advance_theta(float theta, int s) {
  // (1.0 / s) * 360, not 360 / s: the float error of every step carries on.
  return static_cast<float>(1.0 / s * 360.0 + double(theta));
}

bool running_theta_strays(int s) {
  const double step = 360.0 / s;
  float theta = 0.0f;
  for (int k = 1; k < s; ++k) {
    theta = advance_theta(theta, s);
    if (std::fabs(double(theta) - double(k) * 360.0 / s) > step) return true;
  }
  return false;
}

float next_sample_theta(float previous, int k, int s, bool exact) {
  if (exact) return static_cast<float>(double(k) * 360.0 / s);
  return advance_theta(previous, s);
}

Status sample_curve(SectionWriter& report, const Spline& spline, std::span<float> sample_thetas,
                    std::span<float> sample_values) {
  const int s = sample_count(spline.knots());
  float theta = 0.0f;
  sample_thetas[0] = 0.0f;
  SectionText& row = report.text();
  for (int i = 0; i < s; ++i) {
    if (Status st = spline_value(spline, sample_thetas[i], &sample_values[i]); st != Status::ok) {
      report.end_section();  // the rows before the failure stay in the report
      return st;
    }
    row.fixed(sample_thetas[i], 4).text(" \t \t ").fixed(sample_values[i]).text("  \n");
    report.end_row();
    theta = next_sample_theta(theta, i + 1, s, spline.exact_sample_thetas);
    sample_thetas[i + 1] = theta;
  }
  // The table closes at 360 with the last control value; the row already
  // written for index s - 1 keeps the sampled point.
  sample_thetas[s - 1] = 360.0f;
  sample_values[s - 1] = spline.y.back();
  row.fixed(sample_thetas[s - 1]).text(" \t ").fixed(sample_values[s - 1]).text("  \n");
  report.end_section();
  return Status::ok;
}

Status value_at_position(const Spline& spline, std::span<const float> sample_thetas,
                         std::span<const float> sample_values, float tt_position, float* q) {
  const std::size_t last = sample_values.size() - 1;
  if (tt_position == sample_thetas[last]) {
    *q = sample_values[last];  // not evaluated: the spline may end below 360
    return Status::ok;
  }
  return spline_value(spline, tt_position, q);
}

void write_values(SectionWriter& report, const char* header, std::span<const float> values) {
  SectionText& row = report.text();
  row.text(header);
  for (float v : values) {
    row.fixed(v).text("\n");
    report.end_row();
  }
  report.end_section();
}

void write_d2_section(SectionWriter& report, const char* header,
                      std::span<const float> d2_samples, bool exact_thetas) {
  SectionText& row = report.text();
  row.text(header);
  const int c = static_cast<int>(d2_samples.size()) - 1;
  float theta = 0.0f;
  for (int k = 0; k <= c; ++k) {
    row.fixed(theta).text(" \t \t ").fixed(d2_samples[k]).text("\n");
    report.end_row();
    theta = next_sample_theta(theta, k + 1, c, exact_thetas);
  }
  report.end_section();
}

void write_list(SectionWriter& report, const char* header, std::span<const float> thetas,
                std::span<const float> values) {
  SectionText& row = report.text();
  row.text(header);
  for (std::size_t i = 0; i < values.size(); ++i) {
    row.fixed(thetas[i]).text(" \t \t ").fixed(values[i]).text("\n");
    report.end_row();
  }
  report.end_section();
}

}  // namespace tarnwick
