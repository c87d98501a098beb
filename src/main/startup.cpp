#include "src/main/startup.hpp"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "config/app_context.hpp"
#include "framework/core/fatal.hpp"
#include "framework/launch/app_builder.hpp"
#include "src/main/dispatcher.hpp"
#include "src/main/setup.hpp"
#include "src/main/start_address.hpp"
#include "src/main/title.hpp"
#include "src/signin/maintenance.hpp"
#include "velto/signin/work_stop.hpp"

namespace velto::shell {
namespace {

constexpr size_t kContextThreadStack = size_t{8} * 1024 * 1024;
// How long a termination signal waits for sign-in work to let go of the
// device lock; its requests are abandoned, so only a stuck secret store takes long.
constexpr std::chrono::seconds kSigninStopWait{5};

// The web engine reads these once it starts, so they are set while the
// process still has only this thread.
void set_rendering_switches() {
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    if (std::getenv(name) != nullptr) continue;
    if (setenv(name, "1", 1) != 0) {
      vx::fatal(std::string("failed to set environment variable `") + name + "` to `1`: " + std::strerror(errno));
    }
  }
}

struct ContextJob {
  vx::AssetTable assets;
  vx::AppContext context;
};

void* generated_context_thread_body(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->context = velto::config::generate_app_context(std::move(job->assets));
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
vx::AppContext build_context() {
  ContextJob job{velto::config::embedded_asset_table(), {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, generated_context_thread_body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) vx::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

}  // namespace

void run_shell(const std::vector<std::string>& args) {
  velto::signin_shell::run_maintenance_switch(args);
  set_rendering_switches();
  SetupInputs inputs;
  inputs.start_address = choose_start_address(args);
  inputs.title = choose_window_title(process_env());

  vx::AppBuilder builder;
  vx::AppContext context = build_context();
  builder.invoke_handler(app_invoke_handler);
  builder.setup(
      [inputs = std::move(inputs)](const vx::AppHandle& app) mutable { return app_setup(app, std::move(inputs)); });
  builder.on_termination_signal([](int) { (void)velto::signin::stop_signin_work(kSigninStopWait); });
  vx::Error failure = std::move(builder).run(std::move(context));
  vx::fatal("error while running velto desktop shell: " + failure.text);
}

}  // namespace velto::shell
