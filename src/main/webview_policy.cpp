#include "src/main/webview_policy.hpp"

#include <webkit2/webkit2.h>

#include "framework/url/url.hpp"

namespace velto::shell {
namespace {

std::optional<std::string> native_webview_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !*uri) return std::nullopt;
  return std::string(uri);
}

bool request_may_be_granted(WebKitWebView* view, const std::string* trusted_host) {
  auto uri = native_webview_uri(view);
  if (!uri) return false;
  auto parsed = vx::url::parse_url(*uri);
  if (!parsed) return false;
  auto host = vx::url::url_host(*parsed.url);
  return host && trusted_host && *host == *trusted_host;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer user_data) {
  const auto* trusted_host = static_cast<const std::string*>(user_data);
  GType type = G_OBJECT_TYPE(request);
  bool allow = request_may_be_granted(view, trusted_host) &&
               (g_type_is_a(type, webkit_geolocation_permission_request_get_type()) ||
                g_type_is_a(type, webkit_user_media_permission_request_get_type()));
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void free_permission_host(gpointer data, GClosure*) { delete static_cast<std::string*>(data); }

}  // namespace

void enable_webview_media(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!settings) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void connect_permission_request(const std::optional<std::string>& trusted_host, WebKitWebView* view) {
  // The handler owns its copy; null stands for "no trusted host".
  std::string* copy = trusted_host ? new std::string(*trusted_host) : nullptr;
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), copy,
                        copy ? free_permission_host : nullptr, static_cast<GConnectFlags>(0));
}

}  // namespace velto::shell
