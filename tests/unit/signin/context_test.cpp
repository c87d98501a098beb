// What every sign-in operation is given, and how service failures read.
#include "velto/signin/context.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velto::signin {
namespace {

// Refused is the one service error here with a kind of its own; the other two share Other, so
// their text tells them apart.
TEST(SigninFailure, FromServiceError) {
  struct Case {
    SigninError error;
    SigninFailure::Kind kind;
    const char* text;
  };
  for (const auto& c : {Case{SigninError::Refused, SigninFailure::Kind::Refused, "refused"},
                        Case{SigninError::Unavailable, SigninFailure::Kind::Other, "unavailable"},
                        Case{SigninError::BadReply, SigninFailure::Kind::Other, "bad-reply"}}) {
    const auto f = SigninFailure::from(c.error);
    EXPECT_EQ(f.kind(), c.kind) << c.text;
    EXPECT_EQ(f.text(), c.text);
  }
  EXPECT_EQ(SigninFailure::busy().text(), "busy");
  EXPECT_EQ(SigninFailure::no_vault().text(), "no-vault");
}

TEST(SigninContext, AssembledFromTheFamilysSettings) {
  // Must come before make_signin_context(), which is expected to take the directory from it; the
  // final 1 replaces a value already set, and the setting lasts for the rest of the process.
  setenv("VELTO_SIGNIN_DIR", "/run/velto-test-signin", 1);
  const SigninContext c = make_signin_context();
  EXPECT_EQ(c.target, secret_store_target());
  EXPECT_EQ(c.dir, "/run/velto-test-signin");
  EXPECT_EQ(c.lock_wait, std::chrono::milliseconds(3000));
  // An assertion rather than an expectation, because the next check dereferences the client.
  ASSERT_TRUE(c.client);
  EXPECT_EQ(c.client->origin(), "https://app.velto.example");
}

}  // namespace
}  // namespace velto::signin
