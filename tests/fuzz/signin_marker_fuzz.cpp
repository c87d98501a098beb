// Any marker content parses without a crash, and a written value reads back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velto/signin/signed_out_marker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velto::signin::parse_signed_out_at;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int64_t value = parse_signed_out_at(text);
  if (value != 0 && parse_signed_out_at(std::to_string(value) + "\n") != value) std::abort();
  // Surrounding white space never changes the value.
  if (parse_signed_out_at(" \t" + std::string(text) + "\r\n") != value) std::abort();
  return 0;
}
