// The shared sign-in record: who is signed in and the refresh token, stored
// as compact JSON in the family's secret-store item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "velto/signin/secret_store.hpp"

namespace velto::signin {

struct SharedRecord {
  uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  int64_t updated_at = 0;
  bool operator==(const SharedRecord&) const = default;
};

// The record stored for a target, none (no entry, or text that is not a valid
// record), or the store's failure.
struct NoRecord {};
using RecordRead = std::variant<SharedRecord, NoRecord, StoreError>;

// RFC 7235 token68 characters, with '=' allowed anywhere; true for "".
bool is_token68(std::string_view text);

// A record with v 1 and updated_at now, or none when a text breaks the rules.
std::optional<SharedRecord> shared_record_new(std::string_view user_id, std::string_view refresh_token);

// {"v":1,"user_id":"…","refresh_token":"…","updated_at":N}
std::string shared_record_to_json(const SharedRecord& record);

// The reader's rules on one stored text, validation included.
std::optional<SharedRecord> parse_shared_record_text(std::string_view text);

RecordRead read_shared_record(const SecretStoreTarget& target);

}  // namespace velto::signin
