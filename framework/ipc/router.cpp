#include "framework/ipc/router.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <memory>

#include "framework/url/url.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/window/web_context.hpp"
#include "framework/window/window_impl.hpp"

namespace vx::ipc {

bool key_matches(const std::string& expected, const std::string& presented) {
  // Constant time over the expected length, so the key cannot be guessed byte by byte.
  unsigned char diff = expected.size() == presented.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    diff |= static_cast<unsigned char>(expected[i]) ^ p;
  }
  return diff == 0;
}

bool RecentCalls::take(const std::string& id) {
  if (!ids_.insert(id).second) return false;
  order_.push_back(id);
  if (order_.size() > kKept) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

acl::CallOrigin call_origin(const AppHandle::Impl& app, const url::Url& address) {
  bool local = (address.scheme == kAppScheme && address.host && *address.host == kAppHost) ||
               std::find(app.custom_schemes.begin(), app.custom_schemes.end(), address.scheme) !=
                   app.custom_schemes.end();
  acl::CallOrigin origin;
  origin.local = local;
  if (!local) origin.address = address;
  return origin;
}

namespace {

void dispatch(AppHandle::Impl& app, IncomingCall call) {
  if (!key_matches(app.key, call.presented_key)) return call.refuse(kDropped);

  std::optional<url::Url> address;
  if (call.address) {
    if (auto parsed = url::parse_url(*call.address)) address = std::move(parsed.url);
  }
  if (!address) return call.refuse(kNoOrigin);
  if (!call.window) return call.answer(CommandResult::error(args::kNotAWindow));

  if (call.command.empty()) return call.answer(CommandResult::error(kNoCommand));

  const std::string& key = call.command;
  const std::string& label = call.window->label;
  acl::CallOrigin origin = call_origin(app, *address);
  bool is_group = key.rfind("plugin:", 0) == 0;
  std::array<const acl::AccessRule*, 1> first_grant{};
  size_t grants = acl::resolve_access_into(app.ctx.access_table, key, label, label, origin, first_grant);
  bool passes = grants > 0 || key == groups::kChannelFetchKey ||
                (!is_group && origin.local && !app.ctx.access_table.check_app_commands);
  if (!passes) return call.answer(CommandResult::error("Command " + key + " not allowed by ACL"));
  // After the table: a refused caller hears the refusal, never that its id was seen.
  if (!call.call_id.empty() && !app.recent_calls.take(call.call_id)) {
    return call.answer(CommandResult::error(kDuplicateCall));
  }
  // Only a caller the table admits learns anything about its call's body.
  if (call.read_payload && !call.payload_error) call.read_payload(call);
  if (call.payload_error) return call.answer(CommandResult::error(*call.payload_error));

  Invoke invoke{key, std::move(call.payload), std::make_shared<WindowHandle>(call.window),
                std::make_shared<AppHandle>(app.shared()), make_resolver(app.queue, call.answer)};
  Resolver resolver = invoke.resolver;

  if (is_group) {
    std::string rest = key.substr(7);
    size_t bar = rest.find('|');
    std::string group_name = rest.substr(0, bar);
    std::string command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    const groups::Group* group = app.groups.find(group_name);
    if (!group) return resolver.resolve(CommandResult::error("plugin " + group_name + " not found"));
    auto it = group->commands.find(command);
    if (it != group->commands.end()) return it->second(std::move(invoke));
    if (group->otherwise) return group->otherwise(std::move(invoke));
    return resolver.resolve(CommandResult::error("Command " + key + " not found"));
  }

  bool known = app.handler && app.handler(std::move(invoke));
  if (!known && !resolver.answered()) resolver.resolve(CommandResult::error("Command " + key + " not found"));
}

}  // namespace

void route_call(AppHandle::Impl& app, IncomingCall call) {
  // Commands are the application's code; a throw must not unwind into the
  // engine's callbacks, and the page still gets its one answer.
  if (call.answer) {
    auto sent = std::make_shared<std::atomic<bool>>(false);
    call.answer = [sent, send = std::move(call.answer)](const CommandResult& r) {
      if (!sent->exchange(true)) send(r);
    };
  }
  auto answer = call.answer;
  try {
    dispatch(app, std::move(call));
  } catch (const std::exception& e) {
    if (answer) answer(CommandResult::error(e.what()));
  } catch (...) {
    if (answer) answer(CommandResult::error("the command failed"));
  }
}

}  // namespace vx::ipc
