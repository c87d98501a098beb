// Access tables built by hand for the framework's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/acl/access_table.hpp"
#include "framework/acl/label_pattern.hpp"
#include "framework/acl/origin_pattern.hpp"

namespace vx::test {

inline acl::AccessRule local_rule(const std::vector<std::string>& windows) {
  acl::AccessRule rule;
  rule.context = acl::AccessRule::Context::Local;
  for (const auto& w : windows) {
    rule.windows.push_back(std::make_shared<const acl::LabelPattern>(acl::label_pattern_new(w).value()));
  }
  return rule;
}

// Grants `keys` to local pages in windows matching `windows`.
inline void grant_local(acl::AccessTable& table, const std::vector<std::string>& keys,
                        const std::vector<std::string>& windows) {
  for (const auto& k : keys) table.allowed[k].push_back(local_rule(windows));
}

// Grants `keys` to pages matching the origin pattern `origin`.
inline void grant_remote(acl::AccessTable& table, const std::vector<std::string>& keys, const std::string& origin,
                         const std::vector<std::string>& windows) {
  acl::AccessRule rule = local_rule(windows);
  rule.context = acl::AccessRule::Context::Remote;
  rule.origin_text = origin;
  rule.origin = std::make_shared<const acl::OriginPattern>(acl::origin_pattern_parse(origin).value());
  for (const auto& k : keys) table.allowed[k].push_back(rule);
}

}  // namespace vx::test
