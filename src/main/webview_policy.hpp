// The main window's web-view hooks: WebRTC and media streams on, and the
// answer to every permission request of the web engine.
#pragma once

#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace velto::shell {

void enable_webview_media(WebKitWebView* view);
// Grants location and media capture to pages on `trusted_host`, denies the rest.
void connect_permission_request(const std::optional<std::string>& trusted_host, WebKitWebView* view);

}  // namespace velto::shell
