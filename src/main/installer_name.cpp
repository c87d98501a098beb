#include "src/main/installer_name.hpp"

#include <array>

namespace velto::shell {
namespace {

constexpr std::array<std::string_view, 4> INSTALLER_SUFFIXES = {".exe", ".msi", ".appimage", ".deb"};
constexpr size_t kMaxNameBytes = 128;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

vx::Result<std::string> clean_installer_name(std::string_view filename) {
  const size_t sep = filename.find_last_of("/\\");
  std::string_view last = sep == std::string_view::npos ? filename : filename.substr(sep + 1);
  std::string name;
  for (char c : last) {
    if (is_name_char(c)) name.push_back(c);
  }
  const size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) {
    name.clear();
  } else {
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
  }
  if (name.empty() || name.size() > kMaxNameBytes) return vx::Error{"bad installer name"};
  const std::string lower = ascii_lower(name);
  for (std::string_view suffix : INSTALLER_SUFFIXES) {
    if (lower.ends_with(suffix)) return name;
  }
  return vx::Error{"unsupported installer kind"};
}

InstallerLaunch installer_launch(const std::filesystem::path& installer) {
  const std::string lower = ascii_lower(installer.filename().native());
  if (lower.ends_with(".exe") || lower.ends_with(".msi")) {
    return {{installer.native(), "/S", "/UPDATE", "/R"}, false, false};
  }
  if (lower.ends_with(".appimage")) return {{installer.native()}, false, true};
  return {{"xdg-open", installer.native()}, true, false};
}

}  // namespace velto::shell
