#include "velto/signin/url/handoff.hpp"

#include <glib.h>

#include "framework/core/gobject_ptr.hpp"
#include "framework/core/unicode_space.hpp"
#include "velto/signin/net/sso_client.hpp"

namespace velto::signin {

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
  // With no reserved characters allowed, GLib keeps exactly the unreserved
  // bytes and writes every other one as upper-case %XX.
  if (text.empty()) return {};
  const vx::GCharPtr escaped(g_uri_escape_bytes(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr));
  return escaped.get();
}

std::string session_handoff_url(std::string_view ticket, std::string_view next_path) {
  return sso_origin() + "/api/sso/session?ticket=" + percent_encode_strict(ticket) +
         "&next=" + percent_encode_strict(next_path);
}

}  // namespace velto::signin
