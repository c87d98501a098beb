// WHATWG URL Standard parser: the same rules the web engine applies, so that
// what the shell trusts and what the page is are judged alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::url {

enum class HostKind { Domain, IPv4, IPv6, Opaque, Empty };

struct Origin {
  bool opaque = true;             // an opaque origin serialises as "null"
  std::string scheme;             // e.g. "https"
  std::string host;               // serialised host, e.g. "app.velto.example", "[::1]"
  std::optional<uint16_t> port;   // absent for the scheme's default port
  std::string serialize() const;  // "https://app.velto.example", "null"
  bool operator==(const Origin&) const = default;
};

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host; absent when the URL has none
  HostKind host_kind = HostKind::Empty;
  std::optional<uint16_t> port;  // absent for none or the scheme's default
  bool opaque_path = false;
  std::string opaque_path_text;         // when opaque_path
  std::vector<std::string> path;        // segments otherwise
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  bool is_special() const;
  std::string href() const;
  std::string protocol() const;   // "https:"
  std::string host_port() const;  // the URL API's `host`
  std::string hostname() const;
  std::string port_text() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?..."
  std::string hash() const;    // "" or "#..."
  Origin origin() const;
};

struct ParseOutcome {
  std::optional<Url> url;
  // The failure's name when url is absent: "relative URL without a base",
  // "empty host", "invalid port", "port out of range", "invalid domain",
  // "invalid domain character", "invalid host character", "invalid IPv4
  // address", "invalid IPv6 address" or "unclosed IPv6 address".
  std::string error;
  explicit operator bool() const { return url.has_value(); }
};

// `base` is used for relative references; without it they fail to parse.
ParseOutcome parse_url(std::string_view input, const Url* base = nullptr);

// The host as the parser normalised it (lower-cased domain, dotted IPv4,
// bracketed IPv6), or none.
std::optional<std::string> url_host(const Url& url);

}  // namespace vx::url
