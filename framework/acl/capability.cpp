/*
 * Turns one capability into an access table. Permission identifiers are first flattened, sets
 * expanded recursively, into a list of granted permissions without repeats; label patterns and
 * remote origins are then compiled into a list of contexts. The table crosses the two: a granted
 * command receives a copy of the whole context list under its command_key. The first failure is
 * returned as an error in place of a table.
 */
#include "framework/acl/capability.hpp"

#include <memory>
#include <set>
#include <utility>

#include "framework/acl/label_pattern.hpp"
#include "framework/acl/origin_pattern.hpp"

namespace vx::acl {
namespace {

// Ends the recursion when sets name each other, since no record is kept of the sets being
// expanded. The capability's own identifiers are at depth 0, so depth 16 still resolves and 17 is
// an error.
constexpr int kMaxSetDepth = 16;
constexpr std::string_view kGroupManifestPrefix = "core:";

// The manifest name travels along because command keys need it. The pointer leads into the
// caller's manifest map, which must outlive this list.
struct Granted {
  std::string manifest;
  const CommandPermission* permission;
};

class PermissionCollector {
 public:
  explicit PermissionCollector(const std::map<std::string, PermissionManifest>& manifests) : manifests_(manifests) {}

  Result<void> add(const std::string& identifier, int depth = 0) {
    std::string manifest_name = kAppManifestName;
    std::string name = identifier;
    // The split is at the last colon because manifest names hold colons too: "core:window:default"
    // gives manifest "core:window" and name "default".
    if (size_t colon = identifier.rfind(':'); colon != std::string::npos) {
      manifest_name = identifier.substr(0, colon);
      name = identifier.substr(colon + 1);
    }
    return add_in(manifest_name, name, identifier, depth);
  }

  // Call this once, after the last add: seen_ stays filled, so a permission already taken would
  // not be listed again.
  std::vector<Granted> take() { return std::move(granted_); }

 private:
  Result<void> add_in(const std::string& manifest_name, const std::string& name, const std::string& identifier,
                      int depth) {
    if (depth > kMaxSetDepth) return Error{"permission sets nest too deeply at \"" + identifier + "\""};
    auto manifest = manifests_.find(manifest_name);
    if (manifest == manifests_.end()) return Error{"unknown permission \"" + identifier + "\""};
    const PermissionManifest& m = manifest->second;

    const PermissionSet* set = nullptr;
    // The manifest's own default set comes first, then a named set, then a single permission, so a
    // set hides a permission of the same name.
    if (name == "default" && m.default_set) set = &*m.default_set;
    if (auto it = m.permission_sets.find(name); !set && it != m.permission_sets.end()) set = &it->second;
    if (set) {
      for (const std::string& member : set->permissions) {
        // A member with its own manifest name is absolute; a bare one lives beside the set.
        Result<void> r = member.find(':') != std::string::npos ? add(member, depth + 1)
                                                               : add_in(manifest_name, member, member, depth + 1);
        if (!r) return r;
      }
      return {};
    }
    auto permission = m.permissions.find(name);
    if (permission == m.permissions.end()) return Error{"unknown permission \"" + identifier + "\""};
    // Several sets may reach one permission; listing it twice would double its rules. The manifest
    // name is part of the key because two manifests may use the same permission name.
    if (seen_.insert({manifest_name, name}).second) granted_.push_back({manifest_name, &permission->second});
    return {};
  }

  const std::map<std::string, PermissionManifest>& manifests_;
  std::set<std::pair<std::string, std::string>> seen_;
  std::vector<Granted> granted_;
};

Result<std::vector<std::shared_ptr<const LabelPattern>>> compile_labels(const std::vector<std::string>& texts) {
  std::vector<std::shared_ptr<const LabelPattern>> out;
  for (const std::string& text : texts) {
    auto pattern = label_pattern_new(text);
    if (!pattern) return Error{"label pattern \"" + text + "\": " + pattern.error().text};
    out.push_back(std::make_shared<const LabelPattern>(std::move(pattern.value())));
  }
  return out;
}

}  // namespace

std::string command_key(std::string_view manifest, std::string_view command) {
  if (manifest == kAppManifestName) return std::string(command);
  if (manifest.starts_with(kGroupManifestPrefix)) manifest.remove_prefix(kGroupManifestPrefix.size());
  std::string key = "plugin:";
  key.append(manifest).append("|").append(command);
  return key;
}

Result<AccessTable> resolve_capability(const std::map<std::string, PermissionManifest>& manifests,
                                       const Capability& capability) {
  PermissionCollector collector(manifests);
  for (const std::string& identifier : capability.permissions)
    if (auto r = collector.add(identifier); !r) return r.error();

  auto windows = compile_labels(capability.windows);
  if (!windows) return windows.error();
  auto webviews = compile_labels(capability.webviews);
  if (!webviews) return webviews.error();

  // Every pattern is compiled once and shared by all the rules that use it.
  std::vector<AccessRule> contexts;
  // With no local flag and no remote pattern the contexts stay empty: commands still get their
  // keys, but with no rules under them.
  if (capability.local)
    contexts.push_back(AccessRule{AccessRule::Context::Local, "", nullptr, windows.value(), webviews.value()});
  for (const std::string& text : capability.remote) {
    auto origin = origin_pattern_parse(text);
    if (!origin) return origin.error();
    contexts.push_back(AccessRule{AccessRule::Context::Remote, text,
                                  std::make_shared<const OriginPattern>(std::move(origin.value())), windows.value(),
                                  webviews.value()});
  }

  AccessTable table;
  auto grant = [&](std::map<std::string, std::vector<AccessRule>>& side, const std::string& manifest,
                   const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
      auto& rules = side[command_key(manifest, command)];
      // Appends, because two permissions may name the same command: with 2 contexts each, the
      // command ends up with 4 rules.
      rules.insert(rules.end(), contexts.begin(), contexts.end());
    }
  };
  for (const Granted& g : collector.take()) {
    grant(table.allowed, g.manifest, g.permission->allow);
    grant(table.denied, g.manifest, g.permission->deny);
  }
  return table;
}

}  // namespace vx::acl
