// What every shared sign-in operation is given, and why one fails.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "velto/signin/net/sso_client.hpp"
#include "velto/signin/secret_store.hpp"

namespace velto::signin {

class SigninFailure {
 public:
  enum class Kind { Busy, Refused, NoVault, Other };
  static SigninFailure busy() { return {Kind::Busy, "busy"}; }
  static SigninFailure refused() { return {Kind::Refused, "refused"}; }
  static SigninFailure no_vault() { return {Kind::NoVault, "no-vault"}; }
  static SigninFailure other(std::string text) { return {Kind::Other, std::move(text)}; }
  static SigninFailure from(SigninError e);  // refused, "unavailable", "bad-reply"

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  bool operator==(const SigninFailure&) const = default;

 private:
  SigninFailure(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

struct SigninContext {
  SecretStoreTarget target;
  std::filesystem::path dir;
  std::chrono::milliseconds lock_wait{3000};
  std::shared_ptr<SsoClient> client;
};

// Assembles the context every user of the sign-in builds for one operation.
SigninContext make_signin_context();

}  // namespace velto::signin
