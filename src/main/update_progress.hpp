// The payload of the self-update's progress event.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace velto::shell {

// -1 when no size was announced (total 0); else received / total × 100,
// rounded half away from zero, at most 100.
int32_t update_percent(uint64_t received, uint64_t total);

// {"received":…,"total":…,"percent":…} in that key order.
nlohmann::ordered_json update_progress_json(uint64_t received, uint64_t total, int32_t percent);

}  // namespace velto::shell
