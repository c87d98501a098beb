/*
 * Sets up the web context that the windows share and answers requests for the application's own
 * pages from its assets. create_web_context() must run first: it stores the context in the window
 * registry, where register_scheme() picks it up. Each registered scheme owns a heap-allocated
 * handler, which a common C callback invokes for every request. The app scheme's handler parses
 * the address, looks the file up and finishes the request with a status, a type and a body.
 */
#include "framework/window/web_context.hpp"

#include <string>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "framework/core/gobject_ptr.hpp"
#include "framework/url/url.hpp"
#include "framework/window/window_impl.hpp"

namespace vx {
namespace {

void finish_status(WebKitURISchemeRequest* request, int status, const std::string& type, const void* data,
                   size_t size) {
  // g_bytes_new copies the data, so the caller's buffer may go away as soon as this returns, even
  // if the engine reads the stream later.
  GBytesPtr bytes(g_bytes_new(data, size));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string mime_type(const std::string& path, const std::vector<uint8_t>& data) {
  gboolean uncertain = FALSE;
  // Judges by both the name and the content, so a file without a telling extension can still get a
  // type.
  GCharPtr guessed(g_content_type_guess(path.c_str(), data.data(), data.size(), &uncertain));
  GCharPtr mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
  std::string type = mime ? mime.get() : "application/octet-stream";
  // "text/html" becomes "text/html;charset=utf-8", so that pages and scripts are not read in a
  // default legacy encoding.
  if (type.rfind("text/", 0) == 0 || type == "application/javascript") type += ";charset=utf-8";
  return type;
}

void serve_app_page(const AppContext& ctx, WebKitURISchemeRequest* request) {
  auto parsed = url::parse_url(webkit_uri_scheme_request_get_uri(request));
  std::optional<std::vector<uint8_t>> file;
  std::string path;
  if (parsed && parsed.url->host && *parsed.url->host == "localhost") {
    // pathname() leaves out query and fragment, so "/my%20page.html?x=1" looks up "/my page.html".
    // An invalid escape or an escaped NUL yields null, then an empty path, and ends as a 404.
    GCharPtr decoded(g_uri_unescape_string(parsed.url->pathname().c_str(), nullptr));
    path = decoded ? decoded.get() : "";
    if (path == "/") path = "/index.html";
    if (!path.empty()) file = ctx.assets.get(path);
  }
  if (!file) {
    static const std::string kNotFound = "not found";
    finish_status(request, 404, "text/plain;charset=utf-8", kNotFound.data(), kNotFound.size());
    return;
  }
  finish_status(request, 200, mime_type(path, *file), file->data(), file->size());
}

// Bridges the C callback to the std::function; data is the SchemeHandler allocated in
// register_scheme().
void serve(WebKitURISchemeRequest* request, gpointer data) { (*static_cast<SchemeHandler*>(data))(request); }

std::string user_dir(const char* base, const std::string& app_dir) {
  GCharPtr p(g_build_filename(base, app_dir.c_str(), nullptr));
  return p.get();
}

}  // namespace

std::string app_page_url(const std::string& path) {
  // Drops one leading slash, as kAppBase already ends in one: "/a.html" and "a.html" give the same
  // address.
  return std::string(kAppBase) + (path.starts_with('/') ? path.substr(1) : path);
}

void create_web_context(const AppHandle& app) {
  const AppContext& ctx = app.context();
  // The name picks the directories for stored data and cache, so changing the identifier makes the
  // application start with empty storage.
  std::string dir = !ctx.identity.identifier.empty() ? ctx.identity.identifier
                    : !ctx.identity.name.empty()     ? ctx.identity.name
                                                     : std::string("vx-shell");
  std::string data_dir = user_dir(g_get_user_data_dir(), dir);
  std::string cache_dir = user_dir(g_get_user_cache_dir(), dir);
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  window_registry(app).web_context = webkit_web_context_new_with_website_data_manager(data.get());
  // The context lives until the process ends, and the application with it.
  register_scheme(app, kAppScheme, [app](WebKitURISchemeRequest* request) { serve_app_page(app.context(), request); });
}

void register_scheme(const AppHandle& app, const char* scheme, SchemeHandler handler) {
  WindowRegistry& registry = window_registry(app);
  WebKitWebContext* context = registry.web_context;
  // The context takes ownership of the handler and frees it through the destroy callback, so the
  // handler must not rely on the caller's locals.
  webkit_web_context_register_uri_scheme(context, scheme, serve, new SchemeHandler(std::move(handler)),
                                         [](gpointer d) { delete static_cast<SchemeHandler*>(d); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, or a POST from an https page is blocked as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  registry.custom_schemes.push_back(scheme);
}

}  // namespace vx
