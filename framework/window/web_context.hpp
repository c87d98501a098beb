// The one web context that every web view shares, with the framework's
// schemes: the app scheme for the application's pages, and those that rooms
// above add (the IPC scheme).
#pragma once

#include <functional>
#include <string>

#include "framework/app/app.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vx {

inline constexpr const char* kAppScheme = "vxapp";
inline constexpr const char* kAppHost = "localhost";  // a page of the app is local only on this host
inline constexpr const char* kAppBase = "vxapp://localhost/";

// Creates the web context with its data under the user's XDG directories,
// serving the app scheme (loop thread).
void create_web_context(const AppHandle& app);

// Serves `scheme` on the web context as a secure, CORS-enabled scheme (loop thread).
using SchemeHandler = std::function<void(WebKitURISchemeRequest*)>;
void register_scheme(const AppHandle& app, const char* scheme, SchemeHandler handler);

// The address of a local page ("index.html" -> "vxapp://localhost/index.html").
std::string app_page_url(const std::string& path);

}  // namespace vx
