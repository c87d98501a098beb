#include "framework/window/web_context.hpp"

#include <string>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "framework/core/gobject_ptr.hpp"
#include "framework/ipc/channels.hpp"
#include "framework/ipc/page_scripts.hpp"
#include "framework/url/url.hpp"

namespace vx {
namespace {

void finish_status(WebKitURISchemeRequest* request, int status, const std::string& type, const void* data,
                   size_t size) {
  GBytesPtr bytes(g_bytes_new(data, size));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string mime_type(const std::string& path, const std::vector<uint8_t>& data) {
  gboolean uncertain = FALSE;
  GCharPtr guessed(g_content_type_guess(path.c_str(), data.data(), data.size(), &uncertain));
  GCharPtr mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
  std::string type = mime ? mime.get() : "application/octet-stream";
  if (type.rfind("text/", 0) == 0 || type == "application/javascript") type += ";charset=utf-8";
  return type;
}

void serve_app_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<AppHandle::Impl*>(data);
  auto parsed = url::parse_url(webkit_uri_scheme_request_get_uri(request));
  std::optional<std::vector<uint8_t>> file;
  std::string path;
  if (parsed && parsed.url->host && *parsed.url->host == "localhost") {
    GCharPtr decoded(g_uri_unescape_string(parsed.url->pathname().c_str(), nullptr));
    path = decoded ? decoded.get() : "";
    if (path == "/") path = "/index.html";
    if (!path.empty()) file = app->ctx.assets.get(path);
  }
  if (!file) {
    static const std::string kNotFound = "not found";
    finish_status(request, 404, "text/plain;charset=utf-8", kNotFound.data(), kNotFound.size());
    return;
  }
  finish_status(request, 200, mime_type(path, *file), file->data(), file->size());
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
  ipc::handle_scheme_request(*static_cast<AppHandle::Impl*>(data), request);
}

std::string user_dir(const char* base, const std::string& app_dir) {
  GCharPtr p(g_build_filename(base, app_dir.c_str(), nullptr));
  return p.get();
}

}  // namespace

std::string app_page_url(const std::string& path) {
  return std::string(kAppBase) + (path.rfind("/", 0) == 0 ? path.substr(1) : path);
}

void create_web_context(AppHandle::Impl& app) {
  std::string dir = !app.ctx.identity.identifier.empty() ? app.ctx.identity.identifier
                    : !app.ctx.identity.name.empty()     ? app.ctx.identity.name
                                                         : std::string("vx-shell");
  std::string data_dir = user_dir(g_get_user_data_dir(), dir);
  std::string cache_dir = user_dir(g_get_user_cache_dir(), dir);
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
  app.web_context = context;

  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_app_page, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, ipc::kIpcScheme, serve_ipc, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, ipc::kIpcScheme}) {
    // Secure, or a POST from an https page is blocked as mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    app.custom_schemes.push_back(scheme);
  }
}

}  // namespace vx
