/*
 * Keeps one text, such as the shared refresh token, in the desktop's Secret Service through
 * libsecret. Read, write and delete each open a Conversation, look the item up with find_item by
 * service and account, act on it, and close the connection again as the Conversation goes out of
 * scope. Write and delete share with_found_item, which first checks the target through
 * secret_store_open; read takes an entry already made. Failures come back as StoreError values,
 * and read tells an absent item apart from them.
 */
#include "velto/signin/secret_store.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <string_view>
#include <utility>

#include "framework/core/gobject_ptr.hpp"
#include "utf8_text.hpp"

#ifndef VELTO_SIGNIN_SERVICE_ID
#error "VELTO_SIGNIN_SERVICE_ID must name the family's sign-in service id"
#endif

namespace velto::signin {
namespace {

using vx::GCharPtr;
using vx::GErrorPtr;
using vx::GHashTablePtr;
using vx::GObjectListPtr;
using vx::GObjectPtr;

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

constexpr char kBusName[] = "org.freedesktop.secrets";
constexpr char kSessionInterface[] = "org.freedesktop.Secret.Session";

// Takes over `raw` and frees it on return, so a caller must not touch its error afterwards. The
// fallback text serves a null error or one without a message.
StoreError error_of(GError* raw, const char* fallback) {
  GErrorPtr e(raw);
  return StoreError{e && e->message ? e->message : fallback};
}

// Builds a SecretService proxy on `conn`. libsecret 0.20's constructor
// forces every SecretService onto the process's shared session bus (which it
// and GLib then keep open), so the proxy's bus type is put back to "none"
// through GDBusProxy's own setter before the proxy is initialised.
SecretService* service_on(GDBusConnection* conn, GError** err) {
  // Construction and initialisation are separate steps, which leaves room to correct the bus type
  // in between; the session is opened by g_initable_init.
  GObjectPtr<GObject> object(static_cast<GObject*>(
      g_object_new(SECRET_TYPE_SERVICE, "g-connection", conn, "flags", SECRET_SERVICE_OPEN_SESSION, nullptr)));
  // Peeking gives null for a class not yet loaded; the proxy built above derives from GDBusProxy,
  // so its class exists by now.
  auto* proxy_class = static_cast<GObjectClass*>(g_type_class_peek(G_TYPE_DBUS_PROXY));
  GParamSpec* bus_type = g_object_class_find_property(proxy_class, "g-bus-type");
  if (!bus_type) {
    g_set_error_literal(err, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "cannot build a private Secret Service proxy");
    return nullptr;
  }
  GValue none = G_VALUE_INIT;
  g_value_init(&none, G_TYPE_BUS_TYPE);
  g_value_set_enum(&none, G_BUS_TYPE_NONE);
  // g-bus-type is construct-only, so g_object_set would refuse it; calling the class's own
  // set_property goes past that check.
  proxy_class->set_property(object.get(), bus_type->param_id, &none, bus_type);
  g_value_unset(&none);
  if (!g_initable_init(G_INITABLE(object.get()), nullptr, err)) return nullptr;
  return SECRET_SERVICE(object.release());
}

// One conversation with the Secret Service: a connection of its own, an
// encrypted session of its own, both closed before the operation returns.
class Conversation {
 public:
  // Hands back a ready conversation or the first failure. Once `c` holds the connection, each
  // early return runs its destructor, which closes what has been opened so far.
  static std::variant<Conversation, StoreError> open() {
    GError* err = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err));
    if (!address) return error_of(err, "no session bus");
    // Connecting by address gives a connection of our own, unlike g_bus_get, so close() can shut
    // it without cutting off other users of the bus in this process.
    GObjectPtr<GDBusConnection> conn(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err));
    if (!conn) return error_of(err, "cannot connect to the session bus");
    Conversation c(std::move(conn));

    SecretService* service = service_on(c.conn_.get(), &err);
    if (!service) return error_of(err, "cannot reach the Secret Service");
    // Stored before the algorithm check, so that a refused session is closed as well.
    c.service_.reset(service);

    // libsecret falls back to a plain session when the service refuses the
    // encrypted one; the shared refresh token must not cross the bus in clear.
    const gchar* algorithms = secret_service_get_session_algorithms(service);
    if (!algorithms || std::string_view(algorithms) != kSecretSessionAlgorithm)
      return StoreError{"the Secret Service offered no encrypted session"};
    return c;
  }

  // A move empties the source's connection, so the destructor of the moved-from object finds
  // nothing to close and the session is ended once.
  Conversation(Conversation&&) noexcept = default;
  Conversation& operator=(Conversation&&) = delete;
  ~Conversation() { close(); }

  SecretService* service() const { return service_.get(); }

 private:
  explicit Conversation(GObjectPtr<GDBusConnection> conn) : conn_(std::move(conn)) {}

  // Order matters: the session's Close call needs the connection, and the proxy is dropped before
  // its connection goes. Failures are ignored, since nothing is left to do about them.
  void close() {
    if (!conn_) return;
    if (service_) {
      if (const gchar* session = secret_service_get_session_dbus_path(service_.get())) {
        // NO_AUTO_START keeps the bus from starting a service that has gone just to end a session
        // that went with it.
        GVariant* reply =
            g_dbus_connection_call_sync(conn_.get(), kBusName, session, kSessionInterface, "Close", nullptr, nullptr,
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
      }
      service_.reset();
    }
    g_dbus_connection_close_sync(conn_.get(), nullptr, nullptr);
    conn_.reset();
  }

  GObjectPtr<GDBusConnection> conn_;
  GObjectPtr<SecretService> service_;
};

// The keys are literals and are not freed; the values are copies that go with the table.
GHashTablePtr attributes(const SecretEntry& entry, bool with_target, bool with_application) {
  GHashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), g_strdup(entry.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("username"), g_strdup(entry.account.c_str()));
  if (with_target) g_hash_table_insert(table.get(), const_cast<char*>("target"), g_strdup(kSecretTargetAttribute));
  if (with_application)
    g_hash_table_insert(table.get(), const_cast<char*>("application"), g_strdup(kSecretApplication));
  return table;
}

// The one item of the entry, null when there is none.
std::variant<GObjectPtr<SecretItem>, StoreError> find_item(const Conversation& c, const SecretEntry& entry) {
  // The narrower search comes first; the second drops the target attribute and so also finds an
  // item that has only service and username. Two matches in the first pass are an error, and the
  // second pass is then not tried.
  for (const bool with_target : {true, false}) {
    GError* err = nullptr;
    GHashTablePtr attrs = attributes(entry, with_target, false);
    GObjectListPtr items(secret_service_search_sync(
        c.service(), nullptr, attrs.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
        nullptr, &err));
    // An empty list is a null pointer in GLib, so only `err` tells a failed search from one
    // without matches.
    if (err) return error_of(err, "the secret-store search failed");
    const guint count = g_list_length(items.get());
    if (count == 0) continue;
    if (count > 1) return StoreError{"more than one secret-store item matches the shared sign-in"};
    auto* item = static_cast<SecretItem*>(items->data);
    // The search asks for unlocking, but the user may dismiss the prompt, which leaves the item
    // locked.
    if (secret_item_get_locked(item)) return StoreError{"the secret-store item is locked"};
    // The list gives up its items at the return, so the result needs a reference of its own.
    return GObjectPtr<SecretItem>(static_cast<SecretItem*>(g_object_ref(item)));
  }
  return GObjectPtr<SecretItem>();
}

StoreStatus failed(StoreError e) { return StoreStatus{std::move(e)}; }

// One conversation in which `act` gets the target's item, or null when the
// store holds none; the item is released before the conversation closes.
template <class Act>
StoreStatus with_found_item(const SecretStoreTarget& target, Act&& act) {
  auto entry = secret_store_open(target);
  if (auto* e = std::get_if<StoreError>(&entry)) return failed(std::move(*e));
  auto opened = Conversation::open();
  if (auto* e = std::get_if<StoreError>(&opened)) return failed(std::move(*e));
  const Conversation& c = std::get<Conversation>(opened);
  auto found = find_item(c, std::get<SecretEntry>(entry));
  if (auto* e = std::get_if<StoreError>(&found)) return failed(std::move(*e));
  return act(c, std::get<SecretEntry>(entry), std::get<GObjectPtr<SecretItem>>(found));
}

// The user's default collection, unlocked.
std::variant<GObjectPtr<SecretCollection>, StoreError> default_collection(const Conversation& c) {
  GError* err = nullptr;
  GObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(c.service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err));
  if (err) return error_of(err, "cannot open the default collection");
  if (!collection) return StoreError{"the secret store has no default collection"};
  if (secret_collection_get_locked(collection.get())) {
    GList one{collection.get(), nullptr, nullptr};
    secret_service_unlock_sync(c.service(), &one, nullptr, nullptr, &err);
    if (err) return error_of(err, "cannot unlock the default collection");
    // A dismissed prompt need not raise an error, so the lock state is asked again.
    if (secret_collection_get_locked(collection.get())) return StoreError{"the default collection is locked"};
  }
  return collection;
}

}  // namespace

SecretStoreTarget secret_store_target() { return SecretStoreTarget{VELTO_SIGNIN_SERVICE_ID, "shared"}; }

std::string secret_store_label(const SecretStoreTarget& target) {
  return target.account + "@" + target.service + ":" + kSecretTargetAttribute + " (" + kSecretApplication + " v" +
         kSecretClientVersion + ")";
}

std::variant<SecretEntry, StoreError> secret_store_open(const SecretStoreTarget& target) {
  if (target.service.empty() || target.account.empty()) return StoreError{"the secret-store target is incomplete"};
  return SecretEntry{target.service, target.account};
}

SecretRead secret_store_read(const SecretEntry& entry) {
  auto opened = Conversation::open();
  if (auto* e = std::get_if<StoreError>(&opened)) return std::move(*e);
  const Conversation& c = std::get<Conversation>(opened);

  auto found = find_item(c, entry);
  if (auto* e = std::get_if<StoreError>(&found)) return std::move(*e);
  const auto& item = std::get<GObjectPtr<SecretItem>>(found);
  if (!item) return MissingEntry{};

  GError* err = nullptr;
  // The search ran without SECRET_SEARCH_LOAD_SECRETS, so the secret has to be fetched before
  // secret_item_get_secret can return it.
  if (!secret_item_load_secret_sync(item.get(), nullptr, &err)) return error_of(err, "cannot read the secret");
  SecretValuePtr value(secret_item_get_secret(item.get()));
  if (!value) return StoreError{"the secret-store item has no secret"};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // The explicit length keeps NUL bytes inside the secret; a null pointer becomes the empty text.
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  if (!detail::is_valid_utf8(text)) return StoreError{"the stored secret is not valid UTF-8"};
  return text;
}

StoreStatus secret_store_write(const SecretStoreTarget& target, const std::string& text) {
  return with_found_item(
      target, [&](const Conversation& c, const SecretEntry& entry, const GObjectPtr<SecretItem>& item) -> StoreStatus {
        SecretValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
        GError* err = nullptr;
        if (item) {
          // An existing item keeps its label and attributes; only its secret changes, so one found
          // without the target attribute stays without it.
          if (!secret_item_set_secret_sync(item.get(), value.get(), nullptr, &err))
            return failed(error_of(err, "cannot store the secret"));
          return {};
        }
        auto collection = default_collection(c);
        if (auto* e = std::get_if<StoreError>(&collection)) return failed(std::move(*e));
        GHashTablePtr attrs = attributes(entry, true, true);
        const std::string label = secret_store_label(target);
        // REPLACE makes the service overwrite an item with the same attributes, for instance one
        // created by another process since the search. A second such item would make find_item
        // fail from then on.
        GObjectPtr<SecretItem> created(secret_item_create_sync(std::get<GObjectPtr<SecretCollection>>(collection).get(),
                                                               nullptr, attrs.get(), label.c_str(), value.get(),
                                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &err));
        if (!created) return failed(error_of(err, "cannot create the secret-store item"));
        return {};
      });
}

StoreStatus secret_store_delete(const SecretStoreTarget& target) {
  return with_found_item(
      target, [](const Conversation&, const SecretEntry&, const GObjectPtr<SecretItem>& item) -> StoreStatus {
        if (!item) return {};  // nothing stored: deleted already
        GError* err = nullptr;
        if (!secret_item_delete_sync(item.get(), nullptr, &err))
          return failed(error_of(err, "cannot delete the secret"));
        return {};
      });
}

}  // namespace velto::signin
