// What an application hands the framework before its loop starts: identity,
// local pages, access rules and page scripts. Constant for the process's life.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl/access_table.hpp"
#include "framework/acl/manifest.hpp"

namespace vx {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
};

struct Identity {
  std::string name;
  SemVer version;
  std::string version_text;
  std::string identifier;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// The application's local pages, served on the framework's app scheme.
struct AssetTable {
  // path ("/index.html") -> stored bytes; `decode` turns stored bytes into the file
  std::map<std::string, std::vector<uint8_t>> files;
  std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>&)> decode;
  std::optional<std::vector<uint8_t>> get(const std::string& path) const {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    if (!decode) return it->second;
    return decode(it->second);
  }
};

struct AppContext {
  Identity identity;
  Icon default_window_icon;
  AssetTable assets;
  std::map<std::string, acl::PermissionManifest> manifests;
  acl::AccessTable access_table;
  bool global_script = true;  // add the page API script to every page
};

}  // namespace vx
