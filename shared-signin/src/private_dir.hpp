// The sign-in directory may sit in a shared /tmp under a name anyone can
// predict, so it is trusted only when it is a real directory of this user.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "framework/core/unique_fd.hpp"

namespace velto::signin::detail {

using vx::UniqueFd;

// An open descriptor of `dir`, or why it is not to be trusted. Does not
// follow a symbolic link at `dir` itself.
std::variant<UniqueFd, std::string> open_private_dir(const std::filesystem::path& dir);

}  // namespace velto::signin::detail
