// Host parsing: domains (through IDNA), IPv4, IPv6 and opaque hosts.
#pragma once

#include <string>
#include <string_view>

#include "framework/core/result.hpp"
#include "framework/url/url.hpp"

namespace vx::url::detail {

struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;  // serialised
};

// `input` is the raw host text between the authority's delimiters.
Result<Host> parse_host(std::string_view input, bool is_opaque);

}  // namespace vx::url::detail
