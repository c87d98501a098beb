#include "src/signin/signin_commands.hpp"

#include <glib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "framework/app/runtime.hpp"
#include "framework/core/unicode_space.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/url/url.hpp"
#include "src/main/caller_check.hpp"
#include "src/main/start_address.hpp"
#include "src/signin/handoff.hpp"
#include "velto/signin/context.hpp"
#include "velto/signin/device_lock.hpp"
#include "velto/signin/record.hpp"
#include "velto/signin/sign_out.hpp"
#include "velto/signin/signed_out_marker.hpp"
#include "velto/signin/signin_dir.hpp"
#include "velto/signin/work_stop.hpp"

namespace velto::signin_shell {

using namespace velto::signin;

namespace {

constexpr const char* kNotPanel = "no";
constexpr const char* kWorker = "worker";

// A worker's answer: a boolean, or the failure's text.
using WorkerResult = std::variant<bool, std::string>;

vx::CommandResult to_command_result(const WorkerResult& r) {
  if (auto* b = std::get_if<bool>(&r)) return vx::CommandResult::value(*b);
  return vx::CommandResult::error(std::get<std::string>(r));
}

SigninContext context_for(const std::filesystem::path& dir) {
  SigninContext context = make_signin_context();
  context.dir = dir;
  return context;
}

// Mint and share differ only in how they obtain the ticket.
WorkerResult store_session_blocking(const std::filesystem::path& dir, const std::string& token,
                                    const char* empty_failure,
                                    const std::function<SsoResult<std::string>(const SsoClient&)>& ticket_for) {
  if (vx::trim_unicode_space(token).empty()) return std::string(empty_failure);
  const SigninWork work;
  const SigninContext context = context_for(dir);
  auto acquired = acquire_device_lock_unless_stopped(context.dir, context.lock_wait);
  if (!std::holds_alternative<DeviceLock>(acquired)) return SigninFailure::busy().text();
  // The lock guard in `acquired` releases the lock on every return below.

  auto ticket = ticket_for(*context.client);
  if (auto* e = std::get_if<SigninError>(&ticket)) return SigninFailure::from(*e).text();
  auto session = context.client->client_session(std::get<std::string>(ticket));
  if (auto* e = std::get_if<SigninError>(&session)) return SigninFailure::from(*e).text();
  const ClientSession& s = std::get<ClientSession>(session);
  auto record = shared_record_new(s.user_id, s.refresh_token);
  if (!record) return SigninFailure::no_vault().text();
  if (!secret_store_write(context.target, shared_record_to_json(*record)).ok()) return SigninFailure::no_vault().text();
  return true;
}

void log_outcome(const char* what, const WorkerResult& r) {
  if (std::holds_alternative<bool>(r)) {
    signin_log(std::string(what) + ": shared record written");
  } else {
    signin_log(std::string(what) + ": " + std::get<std::string>(r));
  }
}

WorkerResult signin_mint_blocking(const std::filesystem::path& dir, const std::string& access) {
  WorkerResult r = store_session_blocking(dir, access, "bad-token",
                                          [&](const SsoClient& client) { return client.mint_ticket(access); });
  log_outcome("mint", r);
  return r;
}

WorkerResult signin_adopt_blocking(const std::filesystem::path& dir, const std::string& ticket) {
  WorkerResult r = store_session_blocking(dir, ticket, "bad-ticket",
                                          [&](const SsoClient&) { return SsoResult<std::string>(ticket); });
  log_outcome("adopt", r);
  return r;
}

WorkerResult signin_forget_blocking(const std::filesystem::path& dir) {
  SignOutResult outcome = shared_sign_out(context_for(dir));
  if (auto* removed = std::get_if<bool>(&outcome)) {
    signin_log(*removed ? "forget: record removed" : "forget: no record");
    return *removed;
  }
  const std::string text = std::get<SigninFailure>(outcome).text();
  signin_log("forget: " + text);
  return text;
}

// Runs `work` on the blocking pool; `then` gets its answer, or "worker" when it did not complete.
void on_blocking_pool(std::function<WorkerResult()> work, std::function<void(WorkerResult)> then) {
  auto& runtime = vx::rt::async_runtime_handle();
  auto task = runtime.spawn_blocking_task(std::move(work));
  runtime.await_task<WorkerResult>(task, [then = std::move(then)](vx::Result<WorkerResult> r) {
    then(r ? std::move(r).value() : WorkerResult(std::string(kWorker)));
  });
}

void signin_forget(std::function<void(WorkerResult)> then) {
  if (!shared_signin_enabled()) return then(false);
  on_blocking_pool([dir = signin_dir()] { return signin_forget_blocking(dir); }, std::move(then));
}

// The checks mint and share make before their worker runs.
void store_session_command(vx::Invoke&& call, const char* key,
                           WorkerResult (*worker)(const std::filesystem::path&, const std::string&)) {
  if (!call.window) return call.resolver.resolve(vx::CommandResult::error(vx::args::kNotAWindow));
  auto token = vx::args::text(call, key);
  if (!token) return call.resolver.resolve(vx::CommandResult::error(token.error().text));
  if (!velto::shell::is_main_panel_window(*call.window))
    return call.resolver.resolve(vx::CommandResult::error(kNotPanel));
  if (!shared_signin_enabled()) return call.resolver.resolve(vx::CommandResult::value(false));
  on_blocking_pool([dir = signin_dir(), text = std::move(token).value(), worker] { return worker(dir, text); },
                   [resolver = call.resolver](const WorkerResult& r) { resolver.resolve(to_command_result(r)); });
}

}  // namespace

vx::CommandResult velto_signin_state(const vx::Invoke& call) {
  if (!call.window) return vx::CommandResult::error(vx::args::kNotAWindow);
  if (!velto::shell::is_main_panel_window(*call.window)) return vx::CommandResult::error(kNotPanel);
  bool signed_in = false;
  if (shared_signin_enabled()) {
    signed_in = std::holds_alternative<SharedRecord>(read_shared_record(secret_store_target()));
  }
  vx::Json answer = vx::Json::object();
  answer["signed_in"] = signed_in;
  return vx::CommandResult::value(std::move(answer));
}

void velto_signin_mint(vx::Invoke&& call) { store_session_command(std::move(call), "access", signin_mint_blocking); }

void velto_signin_share(vx::Invoke&& call) { store_session_command(std::move(call), "ticket", signin_adopt_blocking); }

void velto_signin_forget(vx::Invoke&& call) {
  signin_forget([resolver = call.resolver](const WorkerResult& r) { resolver.resolve(to_command_result(r)); });
}

void velto_signin_forget_here(vx::Invoke&& call) {
  if (!call.window) return call.resolver.resolve(vx::CommandResult::error(vx::args::kNotAWindow));
  if (!velto::shell::is_main_panel_window(*call.window))
    return call.resolver.resolve(vx::CommandResult::error(kNotPanel));
  signin_forget([window = call.window, resolver = call.resolver](const WorkerResult& r) {
    if (std::holds_alternative<bool>(r)) {
      // This shell has dealt with its own sign-out; its watchers need not.
      LAST_SEEN_SIGNED_OUT.exchange(read_signed_out_at(signin_dir()));
      signin_log("forget: this app clears its cookies now");
      (void)window->clear_browsing_data();
      if (auto panel = vx::url::parse_url(velto::shell::PANEL_URL)) (void)window->navigate(panel.url->href());
    }
    resolver.resolve(to_command_result(r));
  });
}

}  // namespace velto::signin_shell
