/*
 * Takes a call from its channel to its command. route_call ties the channel's two callbacks to one
 * resolver, and dispatch then checks key, origin, window, command name, access table and call id,
 * in that order. Only then is the body read and the call handed to the group or application
 * handler. A bad key or origin ends in refuse; the later failures answer through the resolver.
 */
#include "framework/ipc/router.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "framework/ipc/bridge.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/ipc/resolver.hpp"
#include "framework/url/url.hpp"
#include "framework/window/web_context.hpp"

namespace vx::ipc {

bool key_matches(const std::string& expected, const std::string& presented) {
  // Constant time over the expected length, so the key cannot be guessed byte by byte.
  unsigned char diff = expected.size() == presented.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    // A short key is padded with zeros to keep the loop length fixed. The size mismatch has
    // already set diff to 1, and OR never clears it.
    unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    diff |= static_cast<unsigned char>(expected[i]) ^ p;
  }
  return diff == 0;
}

CallRoutes& call_routes(const AppHandle& app) { return app.part<CallRoutes>(); }

acl::CallOrigin call_origin(const AppHandle& app, const url::Url& address) {
  const auto& schemes = window_registry(app).custom_schemes;
  // Local means the app scheme with exactly the app host, or a registered custom scheme with
  // whatever host.
  bool local = (address.scheme == kAppScheme && address.host && *address.host == kAppHost) ||
               std::find(schemes.begin(), schemes.end(), address.scheme) != schemes.end();
  acl::CallOrigin origin;
  origin.local = local;
  if (!local) origin.address = address;
  return origin;
}

namespace {

void dispatch(const AppHandle& app, IncomingCall call, const Resolver& resolver) {
  CallRoutes& routes = call_routes(app);
  const AppContext& ctx = app.context();
  if (!key_matches(routes.key, call.presented_key)) return call.refuse(kDropped);

  std::optional<url::Url> address;
  if (call.address) {
    // An address that does not parse stays empty and is refused like a missing one.
    if (auto parsed = url::parse_url(*call.address)) address = std::move(parsed.url);
  }
  if (!address) return call.refuse(kNoOrigin);
  if (!call.window) return resolver.resolve(CommandResult::error(args::kNotAWindow));

  if (call.command.empty()) return resolver.resolve(CommandResult::error(kNoCommand));

  const std::string& key = call.command;
  const std::string& label = call.window->label;
  acl::CallOrigin origin = call_origin(app, *address);
  bool is_group = key.rfind("plugin:", 0) == 0;
  std::array<const acl::AccessRule*, 1> first_grant{};
  // The decision rests on the count alone; the rule stored in the array is not read here.
  size_t grants = acl::resolve_access_into(ctx.access_table, key, label, label, origin, first_grant);
  // A "plugin:" command needs a grant unless it is kChannelFetchKey. Other commands also pass
  // without one, but only from a local page while check_app_commands is off.
  bool passes =
      grants > 0 || key == kChannelFetchKey || (!is_group && origin.local && !ctx.access_table.check_app_commands);
  if (!passes) return resolver.resolve(CommandResult::error("Command " + key + " not allowed by ACL"));
  // After the table: a refused caller hears the refusal, never that its id was seen.
  if (!call.call_id.empty() && !routes.recent_calls.take(call.call_id)) {
    return resolver.resolve(CommandResult::error(kDuplicateCall));
  }
  // Only a caller the table admits learns anything about its call's body.
  if (call.read_payload && !call.payload_error) call.read_payload(call);
  if (call.payload_error) return resolver.resolve(CommandResult::error(*call.payload_error));

  // The command is copied, not moved, because `key` refers to it and the not-found texts below
  // still use it.
  Invoke invoke{key, std::move(call.payload), std::make_shared<WindowHandle>(call.window),
                std::make_shared<AppHandle>(app), resolver};

  if (is_group) {
    if (routes.groups) return routes.groups(std::move(invoke));
    return resolver.resolve(CommandResult::error("Command " + key + " not found"));
  }

  bool known = routes.handler && routes.handler(std::move(invoke));
  // A handler may answer and still return false; its answer then stands.
  if (!known && !resolver.answered()) resolver.resolve(CommandResult::error("Command " + key + " not found"));
}

}  // namespace

void route_call(const AppHandle& app, IncomingCall call) {
  // Every step answers through the call's one resolver, which sends the
  // first answer only; a refused call ends without one.
  auto refused = std::make_shared<bool>(false);  // loop thread only
  // After a refusal the unanswered resolver still delivers its no-answer error when it is
  // destroyed. The flag turns that delivery into nothing, so the channel is not answered twice.
  Resolver resolver = make_resolver(app.loop_queue(), [refused, send = std::move(call.answer)](const CommandResult& r) {
    if (!*refused && send) send(r);
  });
  call.refuse = [refused, refuse = std::move(call.refuse)](const std::string& why) {
    *refused = true;
    if (refuse) refuse(why);
  };
  answer_throws(resolver, [&] { dispatch(app, std::move(call), resolver); });
}

}  // namespace vx::ipc
