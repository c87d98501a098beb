// Wall-clock time as the record and the marker carry it.
#pragma once

#include <cstdint>

namespace velto::signin {

// Unix time in milliseconds, rounded down; 0 before 1970.
int64_t now_unix_ms();

}  // namespace velto::signin
