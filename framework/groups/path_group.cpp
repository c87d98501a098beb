// Paths for pages: the user's standard directories and POSIX path arithmetic.
#include <unistd.h>

#include <glib.h>

#include "framework/core/gobject_ptr.hpp"
#include "framework/groups/builtin.hpp"
#include "framework/groups/group_support.hpp"

namespace vx::groups {
namespace {

inline constexpr const char* kUnknownPath = "unknown path";

// The page API's BaseDirectory numbers.
enum BaseDirectory : uint32_t {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

std::string join2(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a.back() == '/' ? a + b : a + "/" + b;
}

std::optional<std::string> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

std::optional<std::string> executable_dir() {
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return std::nullopt;
  GCharPtr dir(g_path_get_dirname(exe.get()));
  return std::string(dir.get());
}

std::optional<std::string> base_directory(uint32_t which, const std::string& identifier) {
  switch (which) {
    case Audio:
      return special(G_USER_DIRECTORY_MUSIC);
    case Cache:
      return std::string(g_get_user_cache_dir());
    case Config:
      return std::string(g_get_user_config_dir());
    case Data:
    case LocalData:
      return std::string(g_get_user_data_dir());
    case Document:
      return special(G_USER_DIRECTORY_DOCUMENTS);
    case Download:
      return special(G_USER_DIRECTORY_DOWNLOAD);
    case Picture:
      return special(G_USER_DIRECTORY_PICTURES);
    case Public:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case Video:
      return special(G_USER_DIRECTORY_VIDEOS);
    case Resource:
      return executable_dir();
    case Temp:
      return std::string(g_get_tmp_dir());
    case AppConfig:
      return join2(g_get_user_config_dir(), identifier);
    case AppData:
    case AppLocalData:
      return join2(g_get_user_data_dir(), identifier);
    case AppCache:
      return join2(g_get_user_cache_dir(), identifier);
    case AppLog:
      return join2(join2(g_get_user_data_dir(), identifier), "logs");
    case Desktop:
      return special(G_USER_DIRECTORY_DESKTOP);
    case Executable: {
      const char* bin = g_getenv("XDG_BIN_HOME");
      if (bin && g_path_is_absolute(bin)) return std::string(bin);
      return join2(g_get_home_dir(), ".local/bin");
    }
    case Font:
      return join2(g_get_user_data_dir(), "fonts");
    case Home:
      return std::string(g_get_home_dir());
    case Runtime: {
      const char* run = g_getenv("XDG_RUNTIME_DIR");
      if (!run || !g_path_is_absolute(run)) return std::nullopt;
      return std::string(run);
    }
    case Template:
      return special(G_USER_DIRECTORY_TEMPLATES);
    default:
      return std::nullopt;
  }
}

// Written out because GLib resolves against the working directory and keeps
// no trailing slash, while the page API's path rules are purely textual.
std::string normalize_path(const std::string& path) {
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  bool trailing = path.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(seg);
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  if (out.empty()) return absolute ? "/" : ".";
  if (trailing && out != "/") out += "/";
  return out;
}

std::string join_paths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    joined += joined.empty() ? p : "/" + p;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& paths, const std::string& cwd) {
  std::string acc;
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    if (it->empty()) continue;
    if (!acc.empty()) acc.insert(0, 1, '/');
    acc.insert(0, *it);
    if (it->front() == '/') break;
  }
  if (acc.empty() || acc.front() != '/') acc = cwd + (acc.empty() ? "" : "/" + acc);
  std::string out = normalize_path(acc);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string dirname_of(const std::string& path) {
  if (path.empty()) return ".";
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string basename_of(std::string_view path, const std::string& ext) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  size_t start = path.rfind('/', end == 0 ? 0 : end - 1);
  start = start == std::string::npos || end == 0 ? 0 : start + 1;
  std::string base(path.substr(start, end - start));
  if (!ext.empty() && base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0) {
    base.resize(base.size() - ext.size());
  }
  return base;
}

std::string extname_of(const std::string& path) {
  std::string base = basename_of(path, "");
  size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  // "..": a name of dots only has no extension
  if (base.find_first_not_of('.') == std::string::npos) return "";
  return base.substr(dot);
}

std::string current_dir() {
  GCharPtr cwd(g_get_current_dir());
  return cwd.get();
}

Result<Json> resolve_directory(const Invoke& call) {
  auto which = u32(call, "directory");
  if (!which) return which.error();
  auto sub = args::opt_text(call, "path");
  if (!sub) return sub.error();
  auto dir = base_directory(which.value(), call.app->context().identity.identifier);
  if (!dir) return Error{kUnknownPath};
  if (!sub.value() || sub.value()->empty()) return Json(*dir);
  if (sub.value()->front() == '/') return Error{"the path must be relative to the base directory"};
  // ".." segments may move within the base directory, never above it.
  const std::string joined = join_paths({*dir, *sub.value()});
  const std::string inside = dir->back() == '/' ? *dir : *dir + "/";
  if (joined != *dir && joined.rfind(inside, 0) != 0) {
    return Error{"the path must stay inside the base directory"};
  }
  return Json(joined);
}

Result<Json> resolve(const Invoke& call) {
  auto paths = texts(call, "paths");
  if (!paths) return paths.error();
  return Json(resolve_paths(paths.value(), current_dir()));
}

Result<Json> join(const Invoke& call) {
  auto paths = texts(call, "paths");
  if (!paths) return paths.error();
  return Json(join_paths(paths.value()));
}

template <std::string (*F)(const std::string&)>
Result<Json> on_path(const Invoke& call) {
  auto path = args::text(call, "path");
  if (!path) return path.error();
  return Json(F(path.value()));
}

Result<Json> basename(const Invoke& call) {
  auto path = args::text_view(call, "path");
  if (!path) return path.error();
  auto ext = args::opt_text(call, "ext");
  if (!ext) return ext.error();
  return Json(basename_of(path.value(), ext.value().value_or("")));
}

Result<Json> is_absolute(const Invoke& call) {
  auto path = args::text(call, "path");
  if (!path) return path.error();
  return Json(!path.value().empty() && path.value().front() == '/');
}

}  // namespace

Group path_group() {
  Group g;
  g.name = "path";
  g.commands = {
      {"resolve_directory", answering(resolve_directory)},
      {"resolve", answering(resolve)},
      {"normalize", answering(on_path<normalize_path>)},
      {"join", answering(join)},
      {"dirname", answering(on_path<dirname_of>)},
      {"extname", answering(on_path<extname_of>)},
      {"basename", answering(basename)},
      {"is_absolute", answering(is_absolute)},
  };
  return g;
}

}  // namespace vx::groups
