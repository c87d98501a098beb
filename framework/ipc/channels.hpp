// The two transports of page calls. Both hand the call to route_call.
#pragma once

#include <memory>

#include "framework/app/app.hpp"
#include "framework/window/window.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace vx::ipc {

// Main channel: POST vxipc://localhost/<command> (loop thread).
void handle_scheme_request(const AppHandle& app, WebKitURISchemeRequest* request);

// Fallback channel: the script-message handler in the relay's world of one
// window's content manager.
void connect_message_channel(const AppHandle& app, WebKitUserContentManager* manager,
                             std::weak_ptr<WindowHandle::Impl> window);

}  // namespace vx::ipc
