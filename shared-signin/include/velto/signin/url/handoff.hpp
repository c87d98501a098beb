// The one-time hand-off address: the service's session endpoint with a ticket
// and the page to land on. Pure functions of their texts.
#pragma once

#include <string>
#include <string_view>

namespace velto::signin {

// Reduces any address or path to a path on the service's own origin: starts
// with exactly one '/', never empty.
std::string sanitize_next_path(std::string_view text);

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper case).
std::string percent_encode_strict(std::string_view text);

// sso_origin() + "/api/sso/session?ticket=" + encoded ticket + "&next=" +
// encoded path; `next_path` comes from sanitize_next_path.
std::string session_handoff_url(std::string_view ticket, std::string_view next_path);

}  // namespace velto::signin
