// Shell-style wildcard patterns for window and web-view labels.
#pragma once

#include <string>
#include <string_view>

#include "framework/core/result.hpp"

namespace vx::acl {

// Matched by fnmatch(3) with no flags: the whole label, case-sensitively,
// with '*', '?' and bracket expressions ("[!...]" negates).
class LabelPattern {
 public:
  const std::string& text() const { return text_; }

 private:
  explicit LabelPattern(std::string text) : text_(std::move(text)) {}
  friend Result<LabelPattern> label_pattern_new(std::string_view text);
  std::string text_;
};

Result<LabelPattern> label_pattern_new(std::string_view text);

bool label_pattern_match(const LabelPattern& pattern, const std::string& label);

}  // namespace vx::acl
