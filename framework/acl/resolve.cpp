/*
 * Finds the rules that let a caller run a command from a given window and web view. Denials come
 * first: one denied rule whose context fits ends the lookup with 0, whatever the labels. Then the
 * allowed rules under the key are filtered by context and label, in table order. Results point
 * into the table, so they last only while its rules stay in place.
 */
#include "framework/acl/access_table.hpp"

#include <array>

#include "framework/acl/label_pattern.hpp"
#include "framework/acl/origin_pattern.hpp"

namespace vx::acl {
namespace {

// Local and remote exclude each other: even a remote pattern that fits every host does not cover a
// local page. A remote rule without a pattern matches nothing.
bool context_matches(const AccessRule& rule, const CallOrigin& origin) {
  if (rule.context == AccessRule::Context::Local) return origin.local;
  return !origin.local && rule.origin && origin_pattern_test(*rule.origin, origin.address);
}

bool any_label_matches(const std::vector<std::shared_ptr<const LabelPattern>>& patterns, const std::string& label) {
  for (const auto& pattern : patterns)
    if (pattern && label_pattern_match(*pattern, label)) return true;
  return false;
}

// One fitting list is enough: a rule with window "main" and no web-view patterns covers any web
// view in that window. Two empty lists match nothing.
bool labels_match(const AccessRule& rule, const std::string& window_label, const std::string& webview_label) {
  return any_label_matches(rule.webviews, webview_label) || any_label_matches(rule.windows, window_label);
}

}  // namespace

std::size_t resolve_access_into(const AccessTable& table, const std::string& key, const std::string& window_label,
                                const std::string& webview_label, const CallOrigin& origin,
                                std::span<const AccessRule*> out) {
  if (auto denied = table.denied.find(key); denied != table.denied.end()) {
    for (const AccessRule& rule : denied->second)
      if (context_matches(rule, origin)) return 0;
  }
  auto allowed = table.allowed.find(key);
  if (allowed == table.allowed.end()) return 0;
  std::size_t kept = 0;
  for (const AccessRule& rule : allowed->second) {
    if (!context_matches(rule, origin) || !labels_match(rule, window_label, webview_label)) continue;
    if (kept < out.size()) out[kept] = &rule;
    // Counts past the end of out, so the caller learns the size it needs.
    ++kept;
  }
  return kept;
}

std::vector<const AccessRule*> resolve_access(const AccessTable& table, const std::string& key,
                                              const std::string& window_label, const std::string& webview_label,
                                              const CallOrigin& origin) {
  // Refusals, the common case for a stranger, allocate nothing.
  std::array<const AccessRule*, 8> first{};
  std::size_t kept = resolve_access_into(table, key, window_label, webview_label, origin, first);
  // Up to 8 grants fit the first pass; a ninth makes the same search run again into a vector of
  // the exact size.
  if (kept <= first.size()) return {first.begin(), first.begin() + kept};
  std::vector<const AccessRule*> grants(kept);
  resolve_access_into(table, key, window_label, webview_label, origin, grants);
  return grants;
}

}  // namespace vx::acl
