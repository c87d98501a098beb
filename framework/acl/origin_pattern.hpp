// The part of the URL Pattern standard that origin rules need: literal text
// and '*' wildcards in each of the eight components, compiled once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/result.hpp"
#include "framework/url/url.hpp"

namespace vx::acl {

// One component: literal pieces around '*' wildcards. "*" alone matches
// anything and is kept as a flag so that the common case costs nothing.
class Glob {
 public:
  static Glob any() { return Glob{}; }
  // '\\' escapes the next character; pattern groups are not supported.
  static Result<Glob> compile(std::string_view text);
  bool is_any() const { return any_; }
  bool matches(std::string_view input) const;

 private:
  bool any_ = true;
  std::vector<std::string> pieces_;  // literal runs around the wildcards
};

class OriginPattern {
 public:
  enum class PortRule { Default, Any, Exact };

  const std::string& text() const { return text_; }
  const Glob& protocol() const { return protocol_; }
  const Glob& username() const { return username_; }
  const Glob& password() const { return password_; }
  const Glob& hostname() const { return hostname_; }
  PortRule port_rule() const { return port_rule_; }
  uint16_t port() const { return port_; }  // PortRule::Exact only
  const Glob& pathname() const { return pathname_; }
  const Glob& search() const { return search_; }
  const Glob& hash() const { return hash_; }

 private:
  friend Result<OriginPattern> origin_pattern_parse(std::string_view text);
  std::string text_;
  Glob protocol_, username_, password_, hostname_;
  PortRule port_rule_ = PortRule::Default;
  uint16_t port_ = 0;
  Glob pathname_, search_, hash_;
};

// Reads a constructor string such as "https://app.velto.example" or
// "https://*.velto.example". A missing port means the default port only; a
// missing or empty path ("/" too), search or hash, and missing credentials,
// match anything.
Result<OriginPattern> origin_pattern_parse(std::string_view text);

// True when all eight components of the (already normalised) address match.
bool origin_pattern_test(const OriginPattern& pattern, const url::Url& address);

}  // namespace vx::acl
