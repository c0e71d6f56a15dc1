// Oxmere's report file and unified data file (see report.h).
#include "report.h"

#include <limits>

namespace oxmere {

namespace {

// The headers of one curve's sections, and the separator of its rows at
// the unusual thetas.
struct CurveHeaders {
  const char* control;
  const char* samples;
  const char* d2;
  const char* at_unusual;
  const char* at_unusual_between;
  const char* total;
  const char* extra;
  const char* unified;
  const char* unified_unique;
};

constexpr CurveHeaders kAreaHeaders = {
    "Control Points are:\n",
    "Data Points are:\n",
    "\nd2x by Taylor's series\n",
    "\n Area at unusual points \n",
    "\t",
    "\n Total Area at unusual points and control points\n",
    "\nExtra Area \n",
    "\nUnified Area \n",
    "\nUnified Area After removing duplicates\n",
};

constexpr CurveHeaders kRatioHeaders = {
    "Control Points of A/R are:\n",
    "Data Points of A/ R are:\n",
    "\nd2x of A/R by Taylor's series\n",
    "\nA/R at Unusual points\n",
    " \t \t ",
    "\n Total AoverR at unusual points and control points\n",
    "\nExtra A/R \n",
    "\nUnified AoverR \n",
    "\nUnified AoverR After removing duplicates\n",
};

const CurveHeaders& headers(CurveId curve) {
  return curve == CurveId::area ? kAreaHeaders : kRatioHeaders;
}

}  // namespace

void Report::points(const char* between, std::span<const CurvePoint> points) {
  for (const CurvePoint& p : points) out_.row(p.theta, between, p.value);
}

void Report::section(const char* header, const char* between, std::span<const CurvePoint> list) {
  out_.text(header);
  points(between, list);
  out_.end_section();
}

void Report::control_header(CurveId curve) {
  out_.text(headers(curve).control);
  out_.text("Theta\t\tA\n");
  out_.end_section();
}

void Report::points_and_samples(CurveId curve, std::span<const CurvePoint> control,
                                std::span<const CurvePoint> samples) {
  points("\t", control);
  out_.text(headers(curve).samples);
  section("Theta\t\tA\n", "\t", samples);
}

void Report::d2(CurveId curve, std::span<const CurvePoint> samples, std::span<const float> d2) {
  out_.text(headers(curve).d2);
  for (std::size_t i = 0; i < d2.size(); ++i) out_.row(samples[i].theta, " \t ", double(d2[i]));
  out_.text("\n D2x at control pts\n");
  for (std::size_t i = 0; i < d2.size(); i += 11) {
    out_.fixed(double(d2[i]));
    out_.end_row();
    out_.text(" \n");
  }
  out_.end_section();
}

void Report::statistics(Statistics statistics) {
  out_.text("\nMean:\n").fixed(double(statistics.mean));
  out_.end_row();
  out_.text("\nStandard Deviation:\n").fixed(double(statistics.std_dev));
  out_.end_row();
  out_.end_section();
}

void Report::unusual_d2(std::span<const CurvePoint> list) {
  section("\nUnusual Derivative points\n", " \t \t ", list);
}

void Report::at_unusual(CurveId curve, std::span<const CurvePoint> list) {
  section(headers(curve).at_unusual, headers(curve).at_unusual_between, list);
}

void Report::total(CurveId curve, std::span<const CurvePoint> list) {
  section(headers(curve).total, "\t", list);
}

void Report::extra(CurveId curve, std::span<const CurvePoint> list) {
  section(headers(curve).extra, " \t \t ", list);
}

void Report::unified(CurveId curve, std::span<const CurvePoint> list) {
  section(headers(curve).unified, " \t \t ", list);
}

void Report::unified_unique(CurveId curve, std::span<const CurvePoint> list) {
  section(headers(curve).unified_unique, " \t \t ", list);
}

void write_unified_data(std::FILE* data, std::span<const CurvePoint> unified_ratio,
                        std::span<const CurvePoint> unified_area,
                        std::span<const int> area_record, std::span<const int> rows,
                        double tt_position, double q1, double q2) {
  std::fprintf(data, "C Normalized values\n");
  std::fprintf(data, "C Theta\t\tArea(Q1)\tA/R(Q2)\n");
  for (const int k : rows) {
    const int a = area_record[k];
    const double area_ratio =
        a >= 0 ? unified_area[a].value / q1 : std::numeric_limits<double>::quiet_NaN();
    std::fprintf(data, "%lf \t %lf \t %lf\n", unified_ratio[k].theta, area_ratio,
                 unified_ratio[k].value / q2);
  }
  std::fprintf(data, "C absolute values at TT section\n");
  std::fprintf(data, "C Theta\t\tArea(Q1)\tA/R(Q2)\n");
  std::fprintf(data, "%lf \t %lf \t %lf\n", tt_position, q1, q2);
}

}  // namespace oxmere
