// Any stored text reads as a valid record or as none; a record written back
// reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velto/signin/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velto::signin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = parse_shared_record_text(text);
  if (!record) return 0;
  if (record->v != 1 || record->user_id.empty() || record->user_id.size() > 64 || record->refresh_token.size() < 16 ||
      record->refresh_token.size() > 4096 || !is_token68(record->refresh_token))
    std::abort();
  const auto again = parse_shared_record_text(shared_record_to_json(*record));
  if (!again || !(*again == *record)) std::abort();
  return 0;
}
