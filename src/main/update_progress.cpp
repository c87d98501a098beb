#include "src/main/update_progress.hpp"

#include <cmath>
#include <limits>

namespace velto::shell {

int32_t update_percent(uint64_t received, uint64_t total) {
  if (total == 0) return -1;
  double percent = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  if (percent > 100.0) percent = 100.0;
  // The quotient is never negative or NaN; the lower bound only keeps the
  // conversion defined.
  if (percent < static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(percent);
}

nlohmann::ordered_json update_progress_json(uint64_t received, uint64_t total, int32_t percent) {
  nlohmann::ordered_json payload;
  payload["received"] = received;
  payload["total"] = total;
  payload["percent"] = percent;
  return payload;
}

}  // namespace velto::shell
