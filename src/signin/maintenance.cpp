#include "src/signin/maintenance.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <variant>

#include "velto/signin/context.hpp"
#include "velto/signin/record.hpp"
#include "velto/signin/sign_out.hpp"
#include "velto/signin/work_stop.hpp"

namespace velto::signin_shell {
namespace {

constexpr const char* kStateSwitch = "--velto-signin-state";
constexpr const char* kSignOutSwitch = "--velto-signout";

[[noreturn]] void finish(FILE* stream, const std::string& line, int code) {
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
  _exit(code);  // at once: nothing of the shell is running yet
}

volatile sig_atomic_t termination_signal = 0;

void on_termination_signal(int signal) {
  if (termination_signal == 0) termination_signal = signal;
  velto::signin::stop_signin_work_from_signal();
}

// A sign-out told to end gives up its lock wait or its request and lets go of
// the lock; the process then ends by the signal, as it would have at once.
void stop_sign_out_on_termination_signals() {
  velto::signin::prepare_signin_stop_from_signal();
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void end_by_termination_signal() {
  const int signal = termination_signal;
  if (signal == 0) return;
  std::fflush(nullptr);
  ::signal(signal, SIG_DFL);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace

MaintenanceSwitch find_maintenance_switch(const std::vector<std::string>& args) {
  auto has = [&](const char* s) { return std::find(args.begin(), args.end(), s) != args.end(); };
  if (has(kStateSwitch)) return MaintenanceSwitch::State;
  if (has(kSignOutSwitch)) return MaintenanceSwitch::SignOut;
  return MaintenanceSwitch::None;
}

void run_maintenance_switch(const std::vector<std::string>& args) {
  using namespace velto::signin;
  switch (find_maintenance_switch(args)) {
    case MaintenanceSwitch::None:
      return;
    case MaintenanceSwitch::State: {
      // Reading the record needs no lock and no request.
      const bool signed_in = std::holds_alternative<SharedRecord>(read_shared_record(secret_store_target()));
      finish(stdout, signed_in ? "shared sign-in: signed in" : "shared sign-in: signed out", 0);
    }
    case MaintenanceSwitch::SignOut: {
      stop_sign_out_on_termination_signals();
      SignOutResult outcome = [] {
        const SigninContext context = make_signin_context();
        return shared_sign_out(context);
      }();
      end_by_termination_signal();
      if (auto* removed = std::get_if<bool>(&outcome)) {
        finish(stdout, std::string("shared sign-in: signed out (") + (*removed ? "record removed" : "no record") + ")",
               0);
      }
      finish(stderr, "shared sign-in: sign-out failed (" + std::get<SigninFailure>(outcome).text() + ")", 2);
    }
  }
}

}  // namespace velto::signin_shell
