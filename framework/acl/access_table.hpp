// The resolved access table and the check every page call passes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/url/url.hpp"

namespace vx::acl {

class OriginPattern;  // compiled URL-pattern subset (origin_pattern.hpp)
class LabelPattern;   // compiled shell-style wildcard (label_pattern.hpp)

struct AccessRule {
  enum class Context { Local, Remote } context = Context::Local;
  std::string origin_text;                      // Remote only
  std::shared_ptr<const OriginPattern> origin;  // Remote only
  std::vector<std::shared_ptr<const LabelPattern>> windows;
  std::vector<std::shared_ptr<const LabelPattern>> webviews;
};

struct AccessTable {
  std::map<std::string, std::vector<AccessRule>> allowed;
  std::map<std::string, std::vector<AccessRule>> denied;
  bool check_app_commands = true;
};

// Where a call comes from: a local page of the application, or a remote address.
struct CallOrigin {
  bool local = false;
  url::Url address;  // Remote only
};

// The rules of `key` that accept the call; empty means refused.
std::vector<const AccessRule*> resolve_access(const AccessTable& table, const std::string& key,
                                              const std::string& window_label, const std::string& webview_label,
                                              const CallOrigin& origin);

// The same check without allocating: writes the first out.size() accepting
// rules to `out` and returns how many rules accept the call in all.
std::size_t resolve_access_into(const AccessTable& table, const std::string& key, const std::string& window_label,
                                const std::string& webview_label, const CallOrigin& origin,
                                std::span<const AccessRule*> out);

}  // namespace vx::acl
