// Any text reduces to a path on the origin; encoding leaves only safe bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/url/url.hpp"
#include "velto/signin/net/sso_client.hpp"
#include "velto/signin/url/handoff.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string path = velto::signin::sanitize_next_path(input);
  check(!path.empty() && path[0] == '/');
  check(path.size() == 1 || std::string_view("/\\\t\n\r").find(path[1]) == std::string_view::npos);
  // A browser resolves it on the service's own origin.
  static const auto base = vx::url::parse_url(velto::signin::sso_origin() + "/");
  if (const auto resolved = vx::url::parse_url(path, &*base.url)) check(resolved.url->origin() == base.url->origin());
  // A second pass changes nothing, unless the path itself still holds "://",
  // which a second pass would cut at again.
  if (path.find("://") == std::string::npos) check(velto::signin::sanitize_next_path(path) == path);
  // The path is a tail of the input, behind at most an added '/'.
  check(input.find(std::string_view(path).substr(1)) != std::string_view::npos);

  // Only unreserved bytes and %XX, and decoding gives the input back.
  const std::string encoded = velto::signin::percent_encode_strict(input);
  std::string decoded;
  for (size_t i = 0; i < encoded.size();) {
    if (encoded[i] == '%') {
      check(i + 2 < encoded.size() && is_upper_hex(encoded[i + 1]) && is_upper_hex(encoded[i + 2]));
      const unsigned char byte = static_cast<unsigned char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      check(!is_unreserved(byte));
      decoded.push_back(static_cast<char>(byte));
      i += 3;
    } else {
      check(is_unreserved(static_cast<unsigned char>(encoded[i])));
      decoded.push_back(encoded[i]);
      i += 1;
    }
  }
  check(decoded == input);
  return 0;
}
