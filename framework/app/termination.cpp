#include "framework/app/termination.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace vx {
namespace {

struct Watch {
  std::function<void(int)> on_signal;
  std::atomic<bool> seen{false};
};

struct Source {
  Watch* watch;
  int signal;
};

gboolean on_source(gpointer data) {
  auto* s = static_cast<Source*>(data);
  if (!s->watch->seen.exchange(true)) s->watch->on_signal(s->signal);
  return G_SOURCE_CONTINUE;
}

gpointer run_watch(gpointer data) {
  auto* loop = static_cast<GMainLoop*>(data);
  g_main_loop_run(loop);
  return nullptr;
}

}  // namespace

// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
void watch_termination_signals(std::function<void(int)> on_signal) {
  // Lives until the process ends, like the thread that uses it.
  auto* watch = new Watch{std::move(on_signal), {}};
  GMainContext* context = g_main_context_new();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    GSource* source = g_unix_signal_source_new(signal);
    g_source_set_callback(source, on_source, new Source{watch, signal}, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
  }
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  g_thread_unref(g_thread_new("vx-signals", run_watch, loop));
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

void end_by_signal(int signal) {
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached unless the signal could not end the process
}

}  // namespace vx
