#include "velto/signin/url/handoff.hpp"

#include <cstdint>
#include <optional>

#include "velto/signin/net/sso_client.hpp"

namespace velto::signin {
namespace {

// Trimming follows Unicode's White_Space property, which neither the C++
// library nor GLib (g_unichar_isspace differs on U+0085 and U+000B) offers.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point encoded exactly by `bytes` (one whole UTF-8 sequence), if any.
std::optional<char32_t> decode_one(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 3) return std::nullopt;  // every White_Space code point fits in 3 bytes
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() == 1) return b(0) < 0x80 ? std::optional<char32_t>(b(0)) : std::nullopt;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
  }
  if (bytes.size() == 2 && (b(0) & 0xE0) == 0xC0) return char32_t((b(0) & 0x1F) << 6 | (b(1) & 0x3F));
  if (bytes.size() == 3 && (b(0) & 0xF0) == 0xE0)
    return char32_t((b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F));
  return std::nullopt;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text.front())), text.size());
    auto c = decode_one(text.substr(0, n));
    if (!c || !is_white_space(*c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto c = decode_one(text.substr(start));
    if (!c || !is_white_space(*c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string sanitize_next_path(std::string_view text) {
  text = trim_white_space(text);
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
  std::size_t extra = 0;
  while (result.size() - extra >= 2 && result[extra] == '/' && result[extra + 1] == '/') ++extra;
  result.erase(0, extra);
  if (result.empty()) result = "/";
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
