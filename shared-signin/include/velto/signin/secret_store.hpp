// The one secret-store item that every shell of the family shares, and the
// four operations on it. Each operation is its own short conversation with
// the Secret Service; nothing is kept between calls.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace velto::signin {

struct SecretStoreTarget {
  std::string service;  // the family's sign-in service id
  std::string account;  // "shared"
  bool operator==(const SecretStoreTarget&) const = default;
};

// A failure of the secret store, with the client's message. Never shown to
// a user and never holds the secret.
struct StoreError {
  std::string text;
};

// Success, or a StoreError.
struct [[nodiscard]] StoreStatus {
  std::optional<StoreError> error;
  bool ok() const { return !error; }
};

// Names the item by its attributes; holding one does not contact the store.
struct SecretEntry {
  std::string service;
  std::string account;
};

struct MissingEntry {};

using SecretRead = std::variant<std::string, MissingEntry, StoreError>;

SecretStoreTarget secret_store_target();

std::variant<SecretEntry, StoreError> secret_store_open(const SecretStoreTarget& target);

// The entry's secret as UTF-8 text; a secret that is not UTF-8 is a StoreError.
SecretRead secret_store_read(const SecretEntry& entry);

// Replaces the secret of the found item, or creates the item in the default
// collection.
StoreStatus secret_store_write(const SecretStoreTarget& target, const std::string& text);

// Deletes the item; a missing item is success.
StoreStatus secret_store_delete(const SecretStoreTarget& target);

// The item's fixed parts as written, for those who must find or check it.
inline constexpr char kSecretTargetAttribute[] = "default";
inline constexpr char kSecretApplication[] = "velto-signin";
inline constexpr char kSecretClientVersion[] = "0.1.0";
inline constexpr char kSecretSessionAlgorithm[] = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

// "shared@SERVICE:default (velto-signin v0.1.0)"
std::string secret_store_label(const SecretStoreTarget& target);

}  // namespace velto::signin
