/*
 * Turns sign-in errors into failures and assembles the context of one operation.
 */
#include "velto/signin/context.hpp"

#include "velto/signin/signin_dir.hpp"

namespace velto::signin {

SigninFailure SigninFailure::from(SigninError e) {
  switch (e) {
    case SigninError::Refused:
      return refused();
    case SigninError::Unavailable:
      return other("unavailable");
    case SigninError::BadReply:
      // A bad reply shares the final return with any value outside the enumeration.
      break;
  }
  return other("bad-reply");
}

SigninContext make_signin_context() {
  return SigninContext{secret_store_target(), signin_dir(), std::chrono::milliseconds(3000), signin_http_client()};
}

}  // namespace velto::signin
