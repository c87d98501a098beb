#include "src/signin/handoff.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "framework/core/unicode_space.hpp"
#include "velto/signin/context.hpp"
#include "velto/signin/device_lock.hpp"
#include "velto/signin/record.hpp"
#include "velto/signin/signed_out_marker.hpp"
#include "velto/signin/url/handoff.hpp"
#include "velto/signin/work_stop.hpp"

namespace velto::signin_shell {

using namespace velto::signin;

std::atomic<int64_t> LAST_SEEN_SIGNED_OUT{0};

bool shared_signin_enabled() {
  const char* value = std::getenv("VELTO_SHARED_SIGNIN");
  if (!value || !g_utf8_validate(value, -1, nullptr)) return true;
  return vx::trim_unicode_space(value) != "0";
}

void signin_log(const std::string& message) {
  // One write per line, so lines of concurrent workers never interleave.
  std::string line = "[velto-signin] " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

namespace {

// The hand-off address, or why the shell signs in on its own.
struct Handoff {
  const char* own_signin_reason = nullptr;
  std::string address;
};

// Holds the lock only while it runs: the lock is free again before the
// outcome is logged and before the window opens anything.
Handoff shared_session_handoff(const SigninContext& context, const std::string& start_address) {
  auto acquired = acquire_device_lock_unless_stopped(context.dir, context.lock_wait);
  if (!std::holds_alternative<DeviceLock>(acquired)) return {"busy", {}};

  RecordRead read = read_shared_record(context.target);
  if (std::holds_alternative<StoreError>(read)) return {"no-vault", {}};
  if (std::holds_alternative<NoRecord>(read)) return {"no-record", {}};
  const SharedRecord& record = std::get<SharedRecord>(read);

  auto refreshed = context.client->refresh(record.refresh_token);
  if (auto* error = std::get_if<SigninError>(&refreshed)) {
    if (*error == SigninError::Refused) {
      (void)secret_store_delete(context.target);
      return {"refused", {}};
    }
    return {"offline", {}};
  }
  const TokenPair& tokens = std::get<TokenPair>(refreshed);

  auto rotated = shared_record_new(record.user_id, tokens.refresh_token);
  if (!rotated) return {"no-vault", {}};
  if (!secret_store_write(context.target, shared_record_to_json(*rotated)).ok()) return {"no-vault", {}};

  auto ticket = context.client->mint_ticket(tokens.access_token);
  if (auto* error = std::get_if<SigninError>(&ticket)) {
    if (*error == SigninError::Refused) {
      (void)secret_store_delete(context.target);
      return {"refused", {}};
    }
    return {"offline", {}};
  }
  return {nullptr, session_handoff_url(std::get<std::string>(ticket), sanitize_next_path(start_address))};
}

}  // namespace

std::string signin_start_handoff(const std::string& start_address) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return start_address;
  }
  const SigninWork work;
  const SigninContext context = make_signin_context();
  LAST_SEEN_SIGNED_OUT.exchange(read_signed_out_at(context.dir));

  const Handoff handoff = shared_session_handoff(context, start_address);
  if (handoff.own_signin_reason) {
    signin_log(std::string("start: own sign-in (") + handoff.own_signin_reason + ")");
    return start_address;
  }
  signin_log("start: shared session → ticket hand-off");
  return handoff.address;
}

}  // namespace velto::signin_shell
