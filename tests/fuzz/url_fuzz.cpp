// A serialised URL must parse again to itself; otherwise two readers of the
// same address (the shell and the engine) could disagree about it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/url/url.hpp"

namespace {

void check_round_trip(const vx::url::Url& url, std::string_view input) {
  const std::string href = url.href();
  const auto again = vx::url::parse_url(href);
  if (!again) {
    std::fprintf(stderr, "href does not parse (%s)\n input: %.*s\n href: %s\n", again.error.c_str(),
                 static_cast<int>(input.size()), input.data(), href.c_str());
    std::abort();
  }
  if (again.url->href() != href) {
    std::fprintf(stderr, "href is not stable\n input: %.*s\n first: %s\n second: %s\n", static_cast<int>(input.size()),
                 input.data(), href.c_str(), again.url->href().c_str());
    std::abort();
  }
  if (again.url->origin() != url.origin()) {
    std::fprintf(stderr, "origin changed on re-parse\n href: %s\n", href.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto base = vx::url::parse_url("https://app.velto.example/app/logs?standalone=1#top");
  static const auto file_base = vx::url::parse_url("file:///C:/dir/file");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto out = vx::url::parse_url(input)) check_round_trip(*out.url, input);
  if (const auto out = vx::url::parse_url(input, &*base.url)) check_round_trip(*out.url, input);
  if (const auto out = vx::url::parse_url(input, &*file_base.url)) check_round_trip(*out.url, input);
  return 0;
}
