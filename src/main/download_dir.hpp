// Where the self-update writes the installer, and how it opens it: a
// directory only this user can write to, and files opened without following
// symbolic links, so another local user cannot swap in the program that the
// shell is about to start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/core/result.hpp"
#include "framework/core/unique_fd.hpp"
#include "src/main/env.hpp"

namespace velto::shell {

// "velto-update" inside TMPDIR (when set, even empty), else inside "/tmp".
std::filesystem::path update_download_dir(const Env& env = process_env());

// Creates the directory (missing parents 0777 before the umask, the
// directory itself 0700), or accepts an existing one only when it is a real
// directory owned by this user that no group or other may write to. Errors
// are the operating system's texts or "download directory is not private: PATH".
vx::Result<void> ensure_private_download_dir(const std::filesystem::path& dir);

using vx::UniqueFd;

// Creates or truncates the installer (0666 before the umask).
vx::Result<UniqueFd> open_installer_for_write(const std::filesystem::path& file);
// Opens an existing installer for appending; a missing file is an error.
vx::Result<UniqueFd> open_installer_for_append(const std::filesystem::path& file);

// The file now exists and is empty.
vx::Result<void> create_empty_installer(const std::filesystem::path& file);
// Appends all of `bytes` in one open, retrying interrupted writes.
vx::Result<void> append_to_installer(const std::filesystem::path& file, std::span<const uint8_t> bytes);

}  // namespace velto::shell
