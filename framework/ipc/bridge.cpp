/*
 * Connects page calls to the application: it stores the key and handler in the call routes,
 * registers the scheme for the main channel, and queues the scripts and hook that give new web
 * views the page API and fallback channel.
 */
#include "framework/ipc/bridge.hpp"

#include "framework/ipc/channels.hpp"
#include "framework/ipc/page_scripts.hpp"
#include "framework/ipc/router.hpp"
#include "framework/window/web_context.hpp"
#include "framework/window/window_impl.hpp"

namespace vx::ipc {

void install_bridge(const AppHandle& app, const std::string& key, InvokeHandler handler) {
  CallRoutes& routes = call_routes(app);
  routes.key = key;
  routes.handler = std::move(handler);

  // The web context lives until the process ends, and the application with it.
  register_scheme(app, kIpcScheme, [app](WebKitURISchemeRequest* request) { handle_scheme_request(app, request); });
  WindowRegistry& windows = window_registry(app);
  if (app.context().global_script) windows.page_scripts.push_back(page_api_script(key));
  windows.on_content.push_back(
      [weak = app.weak(), key](WebKitUserContentManager* manager, const std::shared_ptr<WindowHandle::Impl>& window) {
        // The relay script is added in any case; only the message channel needs the application to
        // be alive still.
        add_script(manager, relay_script(key), kRelayWorld);
        if (auto app = weak.lock()) connect_message_channel(*app, manager, window);
      });
}

// Replaces only the group target; key and handler stay.
void route_groups(const AppHandle& app, std::function<void(Invoke&&)> dispatch) {
  call_routes(app).groups = std::move(dispatch);
}

}  // namespace vx::ipc
