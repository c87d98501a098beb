/*
 * Parses origin patterns into matchers for the URL components and tests addresses against them.
 * Parsing cuts the text at "://", then at the first '/', '?' or '#' to isolate credentials, host
 * and port, and last splits path, search and hash. Text parts become Globs, the port becomes a
 * rule. Comparison is byte for byte, so the parser brings protocol and host into the form that
 * addresses have, and testing relies on the address being normalised already.
 */
#include "framework/acl/origin_pattern.hpp"

#include <cctype>
#include <charconv>

namespace vx::acl {
namespace {

std::string lower_ascii(std::string s) {
  // The cast matters: std::tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A colon before one of these opens a named group, as in ":id"; a colon before a digit, as in
// ":8", stays literal.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Expects a lower-case scheme. One with a wildcard has no default here, so a port written after it
// stays an exact port.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Empty components and a lone "/" path mean "anything" in an origin rule.
Result<Glob> wide_open_or_compile(std::string_view text, bool is_path) {
  if (text.empty() || (is_path && text == "/")) return Glob::any();
  return Glob::compile(text);
}

// Backslash is not accepted, so a '*' in a host outside brackets is a wildcard and not an escaped
// star.
bool host_char_ok(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '*';
}

}  // namespace

Result<Glob> Glob::compile(std::string_view text) {
  if (text == "*") return any();
  Glob g;
  // A fresh Glob matches anything, so the flag must be cleared. From here pieces_ holds one entry
  // more than there are wildcards: "a*b*" becomes "a", "b" and "".
  g.any_ = false;
  g.pieces_.emplace_back();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (++i == text.size()) return Error{"pattern ends with a lone backslash"};
      g.pieces_.back().push_back(text[i]);
    } else if (c == '*') {
      // Two stars in a row leave an empty piece between them, which is found at once, so "a**b"
      // matches just what "a*b" does.
      g.pieces_.emplace_back();
    } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+' ||
               (c == ':' && i + 1 < text.size() && is_name_start(text[i + 1]))) {
      return Error{"unsupported URL pattern syntax in \"" + std::string(text) + "\""};
    } else {
      g.pieces_.back().push_back(c);
    }
  }
  return g;
}

bool Glob::matches(std::string_view input) const {
  if (any_) return true;
  // Without a wildcard the first and last piece are the same one, and the checks below would count
  // it twice.
  if (pieces_.size() == 1) return input == pieces_.front();
  const std::string& first = pieces_.front();
  const std::string& last = pieces_.back();
  // The fixed ends may not share characters: "ab*ba" needs at least 4, so "aba" with 3 is refused
  // although it starts and ends correctly.
  if (input.size() < first.size() + last.size()) return false;
  if (input.substr(0, first.size()) != first) return false;
  if (input.substr(input.size() - last.size()) != last) return false;
  // Between the fixed ends, the leftmost fit of each piece is always safe
  // when '*' is the only wildcard.
  std::string_view middle = input.substr(first.size(), input.size() - first.size() - last.size());
  for (size_t i = 1; i + 1 < pieces_.size(); ++i) {
    size_t at = middle.find(pieces_[i]);
    if (at == std::string_view::npos) return false;
    // Drops the piece and all before it, so that later pieces match in order without overlap. For
    // "a*b*c" on "axbyc" the middle is "xby"; "b" is found at 1 and "y" remains.
    middle.remove_prefix(at + pieces_[i].size());
  }
  return true;
}

Result<OriginPattern> origin_pattern_parse(std::string_view text) {
  OriginPattern p;
  // Set before any check because the error messages quote it.
  p.text_ = std::string(text);
  // Addresses drop blanks and control characters before they are matched; a
  // pattern holding one could never match what it seems to name.
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      return Error{"origin pattern \"" + p.text_ + "\" holds a blank, a control or a non-ASCII character"};
    }
  }

  size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return Error{"origin pattern \"" + p.text_ + "\" has no protocol"};
  auto protocol = Glob::compile(lower_ascii(std::string(text.substr(0, sep))));
  if (!protocol) return protocol.error();
  p.protocol_ = std::move(protocol.value());
  std::string_view rest = text.substr(sep + 3);

  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last '@' ends the credentials, so in "a@b@host" the user part is "a@b". The first colon
  // inside them starts the password; a part that is not written keeps its match-anything Glob.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    size_t colon = userinfo.find(':');
    auto user = wide_open_or_compile(userinfo.substr(0, colon), false);
    if (!user) return user.error();
    p.username_ = std::move(user.value());
    if (colon != std::string_view::npos) {
      auto pass = wide_open_or_compile(userinfo.substr(colon + 1), false);
      if (!pass) return pass.error();
      p.password_ = std::move(pass.value());
    }
  }

  std::string_view host, port;
  bool has_port = false;
  // An IPv6 host contains colons itself, so its port is sought only after the closing bracket. The
  // brackets stay part of the host.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Error{"origin pattern \"" + p.text_ + "\" has an unclosed IPv6 host"};
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Error{"origin pattern \"" + p.text_ + "\" has text after its IPv6 host"};
      has_port = true;
      port = after.substr(1);
    }
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port = authority.substr(colon + 1);
    }
    for (char c : host)
      if (!host_char_ok(c)) return Error{"origin pattern \"" + p.text_ + "\" has an unsupported host"};
  }
  if (host.empty()) return Error{"origin pattern \"" + p.text_ + "\" has no host"};
  std::string host_text = lower_ascii(std::string(host));
  if (host_text.find('*') == std::string::npos) {
    // A literal host is written as addresses are, so that "2" is 0.0.0.2
    // and "[::0001]" is [::1], as the parser gives them.
    auto canonical = url::parse_url("https://" + host_text + "/");
    auto written = canonical ? url::url_host(*canonical.url) : std::nullopt;
    if (!written) return Error{"origin pattern \"" + p.text_ + "\" has an unsupported host"};
    host_text = *written;
  }
  auto hostname = Glob::compile(host_text);
  if (!hostname) return hostname.error();
  p.hostname_ = std::move(hostname.value());

  if (!has_port || port.empty()) {
    p.port_rule_ = OriginPattern::PortRule::Default;
  } else if (port == "*") {
    p.port_rule_ = OriginPattern::PortRule::Any;
  } else {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses trailing text such as "80a", and the upper bound keeps the cast to
    // uint16_t from wrapping.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
      return Error{"origin pattern \"" + p.text_ + "\" has an invalid port"};
    std::string scheme = lower_ascii(std::string(text.substr(0, sep)));
    if (default_port(scheme) == value) {
      p.port_rule_ = OriginPattern::PortRule::Default;
    } else {
      p.port_rule_ = OriginPattern::PortRule::Exact;
      p.port_ = static_cast<uint16_t>(value);
    }
  }

  // The hash is cut off first because a '?' after it belongs to it: "/a#b?c" has path "/a", hash
  // "b?c" and no search.
  size_t hash_at = rest.find('#');
  std::string_view before_hash = rest.substr(0, hash_at);
  size_t search_at = before_hash.find('?');
  auto pathname = wide_open_or_compile(before_hash.substr(0, search_at), true);
  if (!pathname) return pathname.error();
  p.pathname_ = std::move(pathname.value());
  auto search = wide_open_or_compile(
      search_at == std::string_view::npos ? std::string_view() : before_hash.substr(search_at + 1), false);
  if (!search) return search.error();
  p.search_ = std::move(search.value());
  auto hash =
      wide_open_or_compile(hash_at == std::string_view::npos ? std::string_view() : rest.substr(hash_at + 1), false);
  if (!hash) return hash.error();
  p.hash_ = std::move(hash.value());
  return p;
}

bool origin_pattern_test(const OriginPattern& p, const url::Url& address) {
  // A missing component is tested as empty text, which "*" accepts and a literal such as "q=1"
  // does not.
  auto opt = [](const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view(); };
  if (!p.protocol().matches(address.scheme)) return false;
  if (!p.username().matches(address.username)) return false;
  if (!p.password().matches(address.password)) return false;
  if (!p.hostname().matches(opt(address.host))) return false;
  switch (p.port_rule()) {
    case OriginPattern::PortRule::Default:
      // A port that is present differs from the scheme's default, since normalising removes the
      // default one.
      if (address.port) return false;
      break;
    case OriginPattern::PortRule::Exact:
      if (!address.port || *address.port != p.port()) return false;
      break;
    case OriginPattern::PortRule::Any:
      break;
  }
  if (!p.pathname().is_any() && !p.pathname().matches(address.pathname())) return false;
  if (!p.search().matches(opt(address.query))) return false;
  return p.hash().matches(opt(address.fragment));
}

}  // namespace vx::acl
