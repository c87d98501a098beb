// The shared item in a real gnome-keyring, and what other clients see of it.
#include "velto/signin/secret_store.hpp"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/child_process.hpp"
#include "support/private_keyring.hpp"
#include "velto/signin/record.hpp"

namespace velto::signin {
namespace {

using testing::PrivateKeyring;
using testing::run_program;

// Writes, reads and deletes the shared item through the library while secret-tool and a bus
// monitor look at the same keyring from outside. The environment registered here is set up before
// the first test, and GoogleTest owns and deletes it. The keyring outlives the single tests, so
// the fixture removes the item after each one. Throughout, a store that fails must be told apart
// from a store that has no entry. The last suite points the session bus variable at a bus without
// the service and restores it afterwards.
[[maybe_unused]] auto* const kKeyring = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

// Joins open and read into one result, so a failure to open comes back as the same StoreError
// alternative as a failure to read.
SecretRead read(const SecretStoreTarget& target) {
  auto entry = secret_store_open(target);
  if (auto* e = std::get_if<StoreError>(&entry)) return *e;
  return secret_store_read(std::get<SecretEntry>(entry));
}

// Item paths that secret-tool finds for the target's two attributes.
int items_found(const SecretStoreTarget& t) {
  // Searches by service and username only, so items are counted whether or not they carry a target
  // attribute.
  const auto r = run_program({"secret-tool", "search", "--all", "service", t.service, "username", t.account});
  int count = 0;
  // Each item starts with a line holding its path in brackets. This loop finds those that follow a
  // line break, which leaves out one at the very start of the output.
  for (size_t at = r.out.find("\n["); at != std::string::npos; at = r.out.find("\n[", at + 1)) ++count;
  // Adds the header at position 0, if there is one. Two items give one match in the loop and one
  // here, so 2, and empty output gives 0.
  return count + (r.out.rfind("[", 0) == 0 ? 1 : 0);
}

// Plays another program that writes to the same keyring. The attributes alternate between name and
// value, and the secret is handed over as the program's input, not on its command line.
int secret_tool_store(const std::vector<std::string>& attributes, const std::string& secret) {
  std::vector<std::string> argv{"secret-tool", "store", "--label=another shell"};
  argv.insert(argv.end(), attributes.begin(), attributes.end());
  return run_program(argv, secret).exit_code;
}

class SecretStore : public ::testing::Test {
 protected:
  // Keeps a test's item from leaking into the next one. The result is dropped because tests may
  // already have deleted the item, and because a failed cleanup should not hide the test's own
  // outcome.
  void TearDown() override { (void)secret_store_delete(target_); }
  const SecretStoreTarget target_ = secret_store_target();
};

TEST_F(SecretStore, TargetIsTheFamilysSharedAccount) {
  EXPECT_EQ(target_.service, "example.velto.desktop.signin");
  EXPECT_EQ(target_.account, "shared");
  // The label is built as account@service:target followed by the writer's name and version, so a
  // version change has to be made here as well.
  EXPECT_EQ(secret_store_label(target_), "shared@example.velto.desktop.signin:default (velto-signin v0.1.0)");
}

TEST_F(SecretStore, WriteReadReplaceDelete) {
  EXPECT_TRUE(std::holds_alternative<MissingEntry>(read(target_)));

  ASSERT_TRUE(secret_store_write(target_, "first text").ok());
  EXPECT_EQ(std::get<std::string>(read(target_)), "first text");

  // The second text has quotes and a two-byte character, so it also shows that the secret comes
  // back byte for byte. The count below shows that the write replaced the item and did not add
  // another.
  ASSERT_TRUE(secret_store_write(target_, "second {\"json\":\"é\"}").ok());
  EXPECT_EQ(std::get<std::string>(read(target_)), "second {\"json\":\"é\"}");
  EXPECT_EQ(items_found(target_), 1);

  ASSERT_TRUE(secret_store_delete(target_).ok());
  EXPECT_TRUE(std::holds_alternative<MissingEntry>(read(target_)));
  EXPECT_EQ(items_found(target_), 0);
  // Deleting what is not there is success.
  EXPECT_TRUE(secret_store_delete(target_).ok());
}

TEST_F(SecretStore, WrittenItemCarriesTheFamilysAttributes) {
  ASSERT_TRUE(secret_store_write(target_, "ours").ok());
  const auto found =
      run_program({"secret-tool", "lookup", "service", target_.service, "username", "shared", "target", "default"});
  EXPECT_EQ(found.exit_code, 0);
  EXPECT_EQ(found.out, "ours");
  // Searches by service alone, because application is an attribute that is looked for in the
  // listing and must not be needed to find the item.
  const auto listed = run_program({"secret-tool", "search", "--all", "service", target_.service});
  EXPECT_NE(listed.out.find("attribute.application = velto-signin"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("label = " + secret_store_label(target_)), std::string::npos) << listed.out;
}

TEST_F(SecretStore, ItemOfAnotherShellIsReadAndOverwrittenNotDuplicated) {
  // This item has no application attribute. If the write matched on that attribute too, it would
  // miss the item and create a second, and the count below would be 2.
  ASSERT_EQ(secret_tool_store({"service", target_.service, "username", "shared", "target", "default"}, "theirs"), 0);
  EXPECT_EQ(std::get<std::string>(read(target_)), "theirs");
  ASSERT_TRUE(secret_store_write(target_, "ours").ok());
  EXPECT_EQ(items_found(target_), 1);
  EXPECT_EQ(std::get<std::string>(read(target_)), "ours");
}

TEST_F(SecretStore, ItemWithoutTargetAttributeIsFoundByTheFallback) {
  // Without a target attribute the item cannot match a search on all three. Reading, writing and
  // deleting each have to fall back to service and username, and the write must replace this item
  // instead of adding a complete one beside it.
  ASSERT_EQ(secret_tool_store({"service", target_.service, "username", "shared"}, "two attributes"), 0);
  EXPECT_EQ(std::get<std::string>(read(target_)), "two attributes");
  ASSERT_TRUE(secret_store_write(target_, "replaced").ok());
  EXPECT_EQ(items_found(target_), 1);
  EXPECT_EQ(std::get<std::string>(read(target_)), "replaced");
  ASSERT_TRUE(secret_store_delete(target_).ok());
  EXPECT_EQ(items_found(target_), 0);
}

TEST_F(SecretStore, TwoMatchingItemsAreAFailure) {
  // The extra attribute n differs between the two items, which makes the keyring keep both. With
  // equal attributes the second store would replace the first.
  ASSERT_EQ(secret_tool_store({"service", target_.service, "username", "shared", "target", "default", "n", "1"}, "a"),
            0);
  ASSERT_EQ(secret_tool_store({"service", target_.service, "username", "shared", "target", "default", "n", "2"}, "b"),
            0);
  const auto r = read(target_);
  ASSERT_TRUE(std::holds_alternative<StoreError>(r));
  EXPECT_FALSE(std::get<StoreError>(r).text.empty());
  EXPECT_FALSE(secret_store_write(target_, "c").ok());
  EXPECT_FALSE(secret_store_delete(target_).ok());
  // Still two items, so neither the refused write nor the refused delete touched one of them
  // before failing.
  EXPECT_EQ(items_found(target_), 2);
  // The library refuses to delete while two items match, so the fixture's cleanup cannot remove
  // them. secret-tool clears all matches.
  run_program({"secret-tool", "clear", "service", target_.service, "username", "shared"});
}

TEST_F(SecretStore, SecretThatIsNotUtf8IsAFailureNotAMissingEntry) {
  ASSERT_EQ(secret_tool_store({"service", target_.service, "username", "shared", "target", "default"}, "\xff\xfe"), 0);
  const auto r = read(target_);
  ASSERT_TRUE(std::holds_alternative<StoreError>(r));
  EXPECT_EQ(std::get<StoreError>(r).text, "the stored secret is not valid UTF-8");
}

TEST_F(SecretStore, RecordRoundTripThroughTheStore) {
  const auto record = shared_record_new("user_1", "abcdefghijklmnop");
  ASSERT_TRUE(record);
  ASSERT_TRUE(secret_store_write(target_, shared_record_to_json(*record)).ok());
  const RecordRead back = read_shared_record(target_);
  ASSERT_TRUE(std::holds_alternative<SharedRecord>(back));
  EXPECT_EQ(std::get<SharedRecord>(back), *record);

  // Text that is no record and an absent entry both give NoRecord, so a caller sees one answer for
  // "nobody is signed in here". Failures of the store stay a StoreError.
  ASSERT_TRUE(secret_store_write(target_, "not a record").ok());
  EXPECT_TRUE(std::holds_alternative<NoRecord>(read_shared_record(target_)));
  ASSERT_TRUE(secret_store_delete(target_).ok());
  EXPECT_TRUE(std::holds_alternative<NoRecord>(read_shared_record(target_)));
}

TEST_F(SecretStore, IncompleteTargetFailsWithoutTheStore) {
  // Only the service is empty and the account is valid, so one missing part is enough for all
  // three operations to refuse.
  const SecretStoreTarget empty{"", "shared"};
  EXPECT_TRUE(std::holds_alternative<StoreError>(secret_store_open(empty)));
  EXPECT_FALSE(secret_store_write(empty, "x").ok());
  EXPECT_FALSE(secret_store_delete(empty).ok());
}

// Steps on by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each operation is a conversation of its own (its own connection and
// session, both closed), and the secret never crosses the bus in clear.
TEST_F(SecretStore, EachOperationIsItsOwnEncryptedConversation) {
  const std::string log = PrivateKeyring::home() + "/monitor.log";
  pid_t monitor = testing::start_bus_monitor(log);
  // The monitor has to be running before the first operation, or the counts of three below would
  // come out short.
  ASSERT_GT(monitor, 0);
  const std::string secret = "plain-secret-marker-5f3a";
  ASSERT_TRUE(secret_store_write(target_, secret).ok());
  ASSERT_EQ(std::get<std::string>(read(target_)), secret);
  ASSERT_TRUE(secret_store_delete(target_).ok());
  // Gives the monitor time to write out the last messages. It is stopped before the log is read,
  // so the file no longer changes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  testing::stop_process(monitor);

  std::ifstream in(log);
  const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Hello is the first call a client makes on a new bus connection, so its count is the number of
  // connections. Write, read and delete make three.
  EXPECT_EQ(occurrences(seen, "member=Hello"), 3u) << "one new connection per operation";
  EXPECT_EQ(occurrences(seen, "member=OpenSession"), 3u);
  EXPECT_EQ(occurrences(seen, "string \"dh-ietf1024-sha256-aes128-cbc-pkcs7\""), 3u);
  EXPECT_EQ(occurrences(seen, "string \"plain\""), 0u);
  EXPECT_EQ(occurrences(seen, "interface=org.freedesktop.Secret.Session; member=Close"), 3u);
  EXPECT_EQ(occurrences(seen, secret), 0u) << "the secret crossed the bus in clear";
  // dbus-monitor prints a printable byte array as a quoted text, others in
  // spaced hex.
  std::string hex;
  // Room for two hex digits, a space and the closing NUL.
  char pair[4];
  // The bytes are taken as unsigned char, since a negative char would be widened and print as
  // ffffffxx. The first eight, "plain-se", become "70 6c 61 69 6e 2d 73 65 ".
  for (unsigned char c : secret.substr(0, 8)) {
    std::snprintf(pair, sizeof pair, "%02x ", c);
    hex += pair;
  }
  EXPECT_EQ(occurrences(seen, hex), 0u);
}

// Locks or unlocks the keyring's default collection behind the client's back
// (gnome-keyring's own unlock call, since no prompt can be shown here).
bool set_default_collection_locked(bool locked) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  g_dbus_connection_set_exit_on_close(bus, FALSE);  // the bus ends before this process does
  // Errors are not collected, so a failed call or one that takes over 5000 ms shows up as a null
  // reply. The call takes over the floating arguments, which therefore are not released here.
  auto call = [&](const char* iface, const char* method, GVariant* args) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", iface, method, args,
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  };
  const char* collection = "/org/freedesktop/secrets/collection/login";
  GVariant* reply = nullptr;
  if (locked) {
    const char* paths[] = {collection, nullptr};
    reply = call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths));
  } else if (GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                                     g_variant_new("(sv)", "plain", g_variant_new_string("")))) {
    // The & in the format borrows the string from the reply, so opened must stay alive until the
    // path has been copied into the password below.
    const gchar* session = nullptr;
    g_variant_get(opened, "(v&o)", nullptr, &session);
    // The Secret Service's secret structure: session path, parameters, value and content type. A
    // plain session has no cipher, so the parameters are an empty byte array.
    GVariant* password = g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "test", 4, 1), "text/plain");
    reply = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                 g_variant_new("(o@(oayays))", collection, password));
    g_variant_unref(opened);
  }
  // After this the pointer serves only as a flag for the return value and is not followed again.
  // True means that the call was answered.
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
  return reply != nullptr;
}

TEST_F(SecretStore, LockedStoreIsAFailureNotAMissingEntry) {
  ASSERT_TRUE(secret_store_write(target_, "kept").ok());
  ASSERT_TRUE(set_default_collection_locked(true));
  const auto r = read(target_);
  const auto w = secret_store_write(target_, "new");
  // The results are taken first and checked only after unlocking. An assertion that failed while
  // the keyring was locked would leave it so for the cleanup and the tests that follow.
  ASSERT_TRUE(set_default_collection_locked(false));
  ASSERT_TRUE(std::holds_alternative<StoreError>(r)) << "a locked item must not read as missing";
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(std::get<std::string>(read(target_)), "kept");
}

// The session bus is swapped for one without a Secret Service.
class NoSecretService : public ::testing::TestWithParam<const char*> {
 protected:
  // The two parameters fail at different depths. For "nowhere" there is no socket to connect to,
  // and for "bare" the connection works but no service owns the requested name. Swapping the
  // variable has an effect because each operation opens its own connection.
  void SetUp() override {
    if (std::string(GetParam()) == "bare") {
      address_ = testing::start_bare_bus(bare_bus_);
      ASSERT_FALSE(address_.empty());
    } else {
      address_ = "unix:path=/nonexistent/velto-no-bus";
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  void TearDown() override {
    // The address of the keyring's bus is put back even after a failed test, since later tests in
    // this process depend on it.
    setenv("DBUS_SESSION_BUS_ADDRESS", PrivateKeyring::bus_address().c_str(), 1);
    testing::stop_process(bare_bus_);
  }
  std::string address_;
  pid_t bare_bus_ = -1;
};

TEST_P(NoSecretService, EveryOperationFailsWithAText) {
  const auto target = secret_store_target();
  const auto r = read(target);
  ASSERT_TRUE(std::holds_alternative<StoreError>(r)) << "a read must not report a missing entry";
  EXPECT_FALSE(std::get<StoreError>(r).text.empty());
  // The record reader must pass the failure on. NoRecord would make an unreachable store look like
  // a signed-out user.
  EXPECT_TRUE(std::holds_alternative<StoreError>(read_shared_record(target)));

  const auto w = secret_store_write(target, "x");
  // Asserted, because the next line looks into the error, which is there only when the operation
  // failed.
  ASSERT_FALSE(w.ok());
  EXPECT_FALSE(w.error->text.empty());
  const auto d = secret_store_delete(target);
  ASSERT_FALSE(d.ok());
  EXPECT_FALSE(d.error->text.empty());
}

INSTANTIATE_TEST_SUITE_P(Buses, NoSecretService, ::testing::Values("nowhere", "bare"));

}  // namespace
}  // namespace velto::signin
