// The first line of the input is read as a pattern, the rest as an address.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/acl/origin_pattern.hpp"
#include "framework/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string_view pattern_text = input.substr(0, cut);
  const std::string_view address_text = cut == std::string_view::npos ? input : input.substr(cut + 1);
  auto pattern = vx::acl::origin_pattern_parse(pattern_text);
  if (!pattern) return 0;
  auto address = vx::url::parse_url(address_text);
  if (address) (void)vx::acl::origin_pattern_test(pattern.value(), *address.url);
  // A pattern that names one origin, "https://" + host [":" port], admits
  // that origin's own address.
  const std::string_view scheme = "https://";
  if (pattern_text.substr(0, scheme.size()) == scheme) {
    const std::string_view authority = pattern_text.substr(scheme.size());
    const bool plain = !authority.empty() && authority.find_first_not_of(
                                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:") ==
                                                 std::string_view::npos;
    if (plain) {
      if (auto own = vx::url::parse_url(pattern_text)) {
        if (!vx::acl::origin_pattern_test(pattern.value(), *own.url)) std::abort();
      }
    }
  }
  return 0;
}
