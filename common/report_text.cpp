// Fixed-notation report text (see report_text.h).
#include "report_text.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>

namespace flow {

namespace {

// Integer digits of the largest finite double (1.8e308).
constexpr int kMaxIntegerDigits = std::numeric_limits<double>::max_exponent10 + 1;

// Room for every value below 1e40 at up to 17 decimals, so the common case
// converts on the stack.
constexpr int kShortRoom = 64;

}  // namespace

void append_fixed(std::string& out, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  if (!std::isfinite(value)) {
    if (std::signbit(value)) out.push_back('-');
    out.append(std::isnan(value) ? "nan" : "inf");
    return;
  }
  char room[kShortRoom];
  auto [end, ec] = std::to_chars(room, room + kShortRoom, value, std::chars_format::fixed,
                                 decimals);
  if (ec == std::errc()) {
    out.append(room, end);
    return;
  }
  // Too long for the stack: sign, every integer digit, point and decimals.
  const std::size_t start = out.size();
  out.resize(start + 1 + kMaxIntegerDigits + 1 + std::size_t(decimals));
  char* const first = out.data() + start;
  end = std::to_chars(first, out.data() + out.size(), value, std::chars_format::fixed, decimals)
            .ptr;
  out.resize(start + std::size_t(end - first));
}

bool written_alike(double a, double b) {
  if (a == b) return true;
  if (!(std::fabs(a - b) <= 1e-5)) return false;
  char text_a[400], text_b[400];
  std::snprintf(text_a, sizeof text_a, "%f", a);
  std::snprintf(text_b, sizeof text_b, "%f", b);
  return std::strtod(text_a, nullptr) == std::strtod(text_b, nullptr);
}

bool SectionText::flush_to(std::FILE* out) {
  const std::size_t written =
      buffer_.empty() ? 0 : std::fwrite(buffer_.data(), 1, buffer_.size(), out);
  const bool complete = written == buffer_.size();
  buffer_.clear();
  return complete;
}

}  // namespace flow
