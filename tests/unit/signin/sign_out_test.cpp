// The shared sign-out against a real gnome-keyring and a loopback service.
#include "velto/signin/sign_out.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "sso_fixture.hpp"
#include "support/private_keyring.hpp"
#include "velto/signin/device_lock.hpp"
#include "velto/signin/record.hpp"
#include "velto/signin/signed_out_marker.hpp"
#include "velto/signin/unix_clock.hpp"

namespace velto::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the complete sign-out and checks its traces in four places: the keyring entry, the marker
// file, the lock file and the requests a local server received. The result is true when a valid
// record was removed, false when there was none, and a failure when the lock is held or the store
// cannot be reached. The certificate authority and the server are shared by the suite, while the
// directory and the context are made anew for each test. The keyring environment must be up before
// any of them.
[[maybe_unused]] auto* const kKeyring = ::testing::AddGlobalTestEnvironment(new testing::PrivateKeyring);

// The trailing characters are valid in a token but would change under URL encoding or slash
// escaping, so the body check below would notice either.
const std::string kToken = "refresh-token-0123456789=/+~";

class SigningOut : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server is built from the authority, so the authority comes first and is released last.
    ca_ = std::make_unique<sso_test::TestCa>(sso_test::make_test_ca("signout"));
    server_ = std::make_unique<sso_test::SsoServer>(*ca_);
  }
  static void TearDownTestSuite() {
    server_.reset();
    ca_.reset();
  }

  void SetUp() override {
    server_->reset();
    // Answers 200 with an empty object unless a test arranges something else, so a logout request
    // succeeds by default.
    server_->set_default({{"status", 200}, {"body", nlohmann::json::object()}});
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char tmpl[] = "/tmp/velto-signout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The signin directory is named but not created, so the code under test has to cope with its
    // absence. The 3000ms is the time a sign-out waits for a held lock.
    context_ = SigninContext{secret_store_target(), root_ / "signin", 3000ms,
                             std::make_shared<SsoClient>(server_->origin(), SsoBudgets{}, ca_->ca())};
  }
  void TearDown() override {
    (void)secret_store_delete(context_.target);
    fs::remove_all(root_);
  }

  void store_record() {
    const auto record = shared_record_new("user-7", kToken);
    ASSERT_TRUE(record);
    ASSERT_TRUE(secret_store_write(context_.target, shared_record_to_json(*record)).ok());
  }
  // Expects a store that can be opened: std::get throws on a StoreError, which ends the test
  // instead of reporting the entry as absent.
  bool entry_present() {
    auto entry = std::get<SecretEntry>(secret_store_open(context_.target));
    return std::holds_alternative<std::string>(secret_store_read(entry));
  }
  // Filters by path, so other traffic to the server does not affect the count.
  nlohmann::json logout_requests() {
    nlohmann::json found = nlohmann::json::array();
    for (const auto& r : server_->requests())
      if (r.value("path", "") == "/api/auth/logout") found.push_back(r);
    return found;
  }
  // Creates the directory itself, since this runs before the first sign-out has made one.
  void put_marker(int64_t value) {
    fs::create_directories(context_.dir);
    std::ofstream(context_.dir / kSignedOutMarkerName) << value << "\n";
  }

  static std::unique_ptr<sso_test::TestCa> ca_;
  static std::unique_ptr<sso_test::SsoServer> server_;
  fs::path root_;
  SigninContext context_;
};

std::unique_ptr<sso_test::TestCa> SigningOut::ca_;
std::unique_ptr<sso_test::SsoServer> SigningOut::server_;

TEST_F(SigningOut, NoEntryAnswersFalseRaisesTheMarkerAndSendsNothing) {
  const int64_t before = now_unix_ms();
  const auto result = shared_sign_out(context_);
  ASSERT_TRUE(std::holds_alternative<bool>(result));
  EXPECT_FALSE(std::get<bool>(result));
  // The marker goes up although nobody was signed in, so the time of the request is recorded
  // either way.
  EXPECT_GE(read_signed_out_at(context_.dir), before);
  EXPECT_TRUE(logout_requests().empty());
  EXPECT_FALSE(fs::exists(context_.dir / kDeviceLockName));
}

TEST_F(SigningOut, ValidRecordIsRevokedEverywhereAndRemoved) {
  store_record();
  const int64_t before = now_unix_ms();
  const auto result = shared_sign_out(context_);
  ASSERT_TRUE(std::holds_alternative<bool>(result));
  EXPECT_TRUE(std::get<bool>(result));
  EXPECT_FALSE(entry_present());
  EXPECT_GE(read_signed_out_at(context_.dir), before);
  const auto sent = logout_requests();
  ASSERT_EQ(sent.size(), 1u);
  // The body is compared as text, so the order of the keys and the unescaped slash are fixed as
  // well.
  EXPECT_EQ(sent[0]["body"], "{\"everywhere\":true,\"refreshToken\":\"" + kToken + "\"}");
  EXPECT_FALSE(fs::exists(context_.dir / kDeviceLockName));
}

TEST_F(SigningOut, UnreachableServiceChangesNothingLocally) {
  store_record();
  // Stands in for a service that does not answer, with short budgets to keep the test quick. The
  // sign-out still returns true, deletes the entry and raises the marker, just as when the service
  // answers.
  context_.client = std::make_shared<SsoClient>("https://127.0.0.1:1", SsoBudgets{500ms, 500ms, 500ms});
  const auto result = shared_sign_out(context_);
  ASSERT_TRUE(std::holds_alternative<bool>(result));
  EXPECT_TRUE(std::get<bool>(result));
  EXPECT_FALSE(entry_present());
  EXPECT_GT(read_signed_out_at(context_.dir), 0);
}

TEST_F(SigningOut, TextThatIsNotARecordIsDeletedWithoutARequest) {
  // This parses as JSON but has the wrong version and lacks the other fields. The result is false,
  // as for an empty store, yet the text must be gone afterwards.
  ASSERT_TRUE(secret_store_write(context_.target, "{\"v\":2}").ok());
  const auto result = shared_sign_out(context_);
  ASSERT_TRUE(std::holds_alternative<bool>(result));
  EXPECT_FALSE(std::get<bool>(result));
  EXPECT_FALSE(entry_present());
  EXPECT_GT(read_signed_out_at(context_.dir), 0);
  EXPECT_TRUE(logout_requests().empty());
}

TEST_F(SigningOut, HeldLockIsBusyAndTouchesNothing) {
  store_record();
  // A wait of 0ms takes the free lock at once. The variable has to live to the end of the test,
  // because it is what holds the lock during the sign-out.
  auto held = acquire_device_lock(context_.dir, 0ms);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(held));
  const auto start = std::chrono::steady_clock::now();
  const auto result = shared_sign_out(context_);
  // The full wait must pass before the answer is busy. Entry, marker and server are untouched
  // after it, so the lock has to be taken before any of the three.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3000ms);
  ASSERT_TRUE(std::holds_alternative<SigninFailure>(result));
  EXPECT_EQ(std::get<SigninFailure>(result), SigninFailure::busy());
  EXPECT_TRUE(entry_present());
  EXPECT_FALSE(fs::exists(context_.dir / kSignedOutMarkerName));
  EXPECT_TRUE(logout_requests().empty());
  EXPECT_TRUE(fs::exists(context_.dir / kDeviceLockName)) << "the other holder's lock stays";
}

TEST_F(SigningOut, UnreachableStoreIsNoVaultAndLeavesTheMarker) {
  put_marker(42);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velto-no-bus", 1);
  // The variable is restored before the first assertion, so a failing check cannot leave the later
  // tests on a dead bus.
  const auto result = shared_sign_out(context_);
  setenv("DBUS_SESSION_BUS_ADDRESS", testing::PrivateKeyring::bus_address().c_str(), 1);
  ASSERT_TRUE(std::holds_alternative<SigninFailure>(result));
  EXPECT_EQ(std::get<SigninFailure>(result), SigninFailure::no_vault());
  // The old 42 is still there: a sign-out that could not reach the store must not record that it
  // took place.
  EXPECT_EQ(read_signed_out_at(context_.dir), 42);
  EXPECT_FALSE(fs::exists(context_.dir / kDeviceLockName)) << "the lock is released on the failure path";
  EXPECT_TRUE(logout_requests().empty());
}

TEST_F(SigningOut, TwoSignOutsInOneMillisecondRaiseTheMarkerTwice) {
  // A marker ahead of the clock makes both writes fall "in the same millisecond".
  const int64_t ahead = now_unix_ms() + 3600 * 1000;
  put_marker(ahead);
  ASSERT_TRUE(std::holds_alternative<bool>(shared_sign_out(context_)));
  // A write takes the larger of the clock and the old value plus one. With the marker an hour
  // ahead the clock loses both times, which gives ahead + 1 and then ahead + 2.
  EXPECT_EQ(read_signed_out_at(context_.dir), ahead + 1);
  ASSERT_TRUE(std::holds_alternative<bool>(shared_sign_out(context_)));
  EXPECT_EQ(read_signed_out_at(context_.dir), ahead + 2);
}

}  // namespace
}  // namespace velto::signin
