// The one web context that every web view shares, with the framework's two
// schemes: the app scheme for the application's pages, the IPC scheme.
#pragma once

#include "framework/app/app_impl.hpp"

namespace vx {

inline constexpr const char* kAppScheme = "vxapp";
inline constexpr const char* kAppHost = "localhost";  // a page of the app is local only on this host
inline constexpr const char* kAppBase = "vxapp://localhost/";

// Creates app.web_context with its data under the user's XDG directories (loop thread).
void create_web_context(AppHandle::Impl& app);

// The address of a local page ("index.html" -> "vxapp://localhost/index.html").
std::string app_page_url(const std::string& path);

}  // namespace vx
