// Self-update: the installer's file name and how the installer is started.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/result.hpp"

namespace velto::shell {

// The last path component of `filename`, kept to ASCII letters, digits, '-',
// '.' and '_', without leading or trailing dots. "bad installer name" when
// that is empty or over 128 bytes, "unsupported installer kind" when it does
// not end (in any case) with .exe, .msi, .appimage or .deb.
vx::Result<std::string> clean_installer_name(std::string_view filename);

struct InstallerLaunch {
  std::vector<std::string> argv;
  bool search_path;      // look argv[0] up on PATH (only the desktop's opener)
  bool make_executable;  // set the file's mode to 0755 first
};

// .exe/.msi: the file with "/S" "/UPDATE" "/R"; .appimage: the file itself,
// made executable; anything else: "xdg-open" with the file's path.
InstallerLaunch installer_launch(const std::filesystem::path& installer);

}  // namespace velto::shell
