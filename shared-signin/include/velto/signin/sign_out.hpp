// Signing out of the shared sign-in, for every shell of the family at once.
#pragma once

#include <variant>

#include "velto/signin/context.hpp"

namespace velto::signin {

// True when a valid record existed and was removed, false when there was
// none; or Busy / NoVault.
using SignOutResult = std::variant<bool, SigninFailure>;

SignOutResult shared_sign_out(const SigninContext& context);

}  // namespace velto::signin
