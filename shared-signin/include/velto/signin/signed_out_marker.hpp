// The signed-out marker: the time of the family's latest sign-out. It only
// grows; every running shell that sees it grow signs its pages out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace velto::signin {

inline constexpr char kSignedOutMarkerName[] = "signed-out-at";

// The marker file's whole content as a value; 0 for anything unreadable.
int64_t parse_signed_out_at(std::string_view content);

// 0 when there is no marker, or the directory is not this user's own.
int64_t read_signed_out_at(const std::filesystem::path& dir);

// Raises the marker to max(now, previous + 1). Reports nothing.
void write_signed_out_at(const std::filesystem::path& dir);

}  // namespace velto::signin
