/*
 * Collects the application's handler and hooks, then runs the application to the end of the
 * process. In run, GTK is initialised first, then the groups, web context, bridge and events are
 * installed before the loop starts. The setup hook is queued as an idle source, so it runs inside
 * the loop, after all of that. The only return from run is a failure to install the groups.
 */
#include "framework/launch/app_builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "framework/app/invoke_key.hpp"
#include "framework/app/termination.hpp"
#include "framework/core/fatal.hpp"
#include "framework/core/gobject_ptr.hpp"
#include "framework/events/emit.hpp"
#include "framework/groups/registry.hpp"
#include "framework/ipc/bridge.hpp"
#include "framework/window/web_context.hpp"

namespace vx {
namespace {

void set_default_icon(const Icon& icon) {
  // Four bytes per pixel: a 32 by 32 icon must hold exactly 4096 bytes. An empty or mismatched
  // icon leaves the default unset.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != size_t{icon.width} * icon.height * 4) return;
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon's buffer.
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                         static_cast<int>(icon.width * 4)));
  gtk_window_set_default_icon(pixbuf.get());
}

struct SetupRun {
  AppHandle app;
  AppBuilder::SetupHook hook;
};

gboolean run_setup(gpointer data) {
  // Takes ownership, since the source is added without a destroy callback to free the data.
  std::unique_ptr<SetupRun> run(static_cast<SetupRun*>(data));
  if (run->hook) {
    Result<void> r = run->hook(run->app);
    if (!r) fatal("failed to set up the application: " + r.error().text);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

AppBuilder::AppBuilder() {
  auto key = make_invoke_key();
  if (!key) fatal("failed to generate the invoke key: the system's random source failed: " + key.error().text);
  key_ = std::move(key.value());
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_termination_signal(TerminationHook hook) {
  termination_ = std::move(hook);
  return *this;
}

// Callable on an rvalue only, as it moves the handler and hooks out of the builder.
Error AppBuilder::run(AppContext context) && {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "cannot open display: %s\n", display && *display ? display : "(unset)");
    std::fflush(stderr);
    std::exit(1);
  }
  AppHandle app = AppHandle::create(std::move(context), g_main_context_default());
  if (auto r = groups::install_groups(app); !r) return r.error();
  create_web_context(app);
  ipc::install_bridge(app, key_, std::move(handler_));
  events::install_events(app);
  set_default_icon(app.context().default_window_icon);

  app.watch_termination(std::move(termination_));

  g_idle_add_full(G_PRIORITY_HIGH, run_setup, new SetupRun{app, std::move(setup_)}, nullptr);
  int code = app.run_loop();
  // Read before the cleanup and acted on after it, so that ending by the signal does not skip the
  // cleanup.
  const int signal = app.termination_signal();
  app.shutdown_cleanup();
  if (signal != 0) end_by_signal(signal);
  std::exit(code);
}

}  // namespace vx
