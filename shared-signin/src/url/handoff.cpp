#include "velto/signin/url/handoff.hpp"

#include <cstdint>
#include <optional>

#include "framework/core/unicode_space.hpp"
#include "velto/signin/net/sso_client.hpp"

namespace velto::signin {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string sanitize_next_path(std::string_view text) {
  text = vx::trim_unicode_space(text);
  if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) text.remove_prefix(scheme_end + 3);
  std::string result;
  auto first = text.find_first_of("/?#");
  if (first == std::string_view::npos) {
    result = "/";
  } else if (text[first] == '/') {
    result = text.substr(first);
  } else {
    result = "/";
    result += text.substr(first);
  }
  // A browser reads a backslash as a slash and drops tabs and line breaks,
  // so any leading run of these would start an address on another host.
  const std::size_t run = result.find_first_not_of("/\\\t\n\r");
  result.replace(0, run == std::string::npos ? result.size() : run, "/");
  return result;
}

std::string percent_encode_strict(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string session_handoff_url(std::string_view ticket, std::string_view next_path) {
  return sso_origin() + "/api/sso/session?ticket=" + percent_encode_strict(ticket) + "&next=" +
         percent_encode_strict(next_path);
}

}  // namespace velto::signin
