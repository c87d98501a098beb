#include "velto/signin/sign_out.hpp"

#include "velto/signin/device_lock.hpp"
#include "velto/signin/record.hpp"
#include "velto/signin/signed_out_marker.hpp"
#include "velto/signin/work_stop.hpp"

namespace velto::signin {

SignOutResult shared_sign_out(const SigninContext& context) {
  const SigninWork work;
  auto taken = acquire_device_lock_unless_stopped(context.dir, context.lock_wait);
  if (std::holds_alternative<LockError>(taken)) return SigninFailure::busy();
  // The lock guard in `taken` releases the lock on every return below.

  const RecordRead read = read_shared_record(context.target);
  if (std::holds_alternative<StoreError>(read)) return SigninFailure::no_vault();
  const auto* record = std::get_if<SharedRecord>(&read);
  // The service is told only when there was a sign-in; its answer changes nothing here.
  if (record && context.client) context.client->logout(record->refresh_token);

  if (!secret_store_delete(context.target).ok()) return SigninFailure::no_vault();
  write_signed_out_at(context.dir);
  return record != nullptr;
}

}  // namespace velto::signin
