#include "src/main/process.hpp"

#include <glib.h>

#include <cerrno>
#include <cstring>

namespace velto::shell {
namespace {

std::vector<char*> to_argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

GSpawnFlags flags_for(SpawnOptions o) {
  int flags = G_SPAWN_CHILD_INHERITS_STDIN;
  if (o.search_path) flags |= G_SPAWN_SEARCH_PATH;
  if (o.discard_output) flags |= G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL;
  return static_cast<GSpawnFlags>(flags);
}

// GLib folds errno into its own codes; callers answer the system's wording.
std::string spawn_error_text(const GError* error) {
  static const struct {
    int code;
    int err;
  } kErrno[] = {
      {G_SPAWN_ERROR_ACCES, EACCES},
      {G_SPAWN_ERROR_PERM, EPERM},
      {G_SPAWN_ERROR_TOO_BIG, E2BIG},
      {G_SPAWN_ERROR_NOEXEC, ENOEXEC},
      {G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG},
      {G_SPAWN_ERROR_NOENT, ENOENT},
      {G_SPAWN_ERROR_NOMEM, ENOMEM},
      {G_SPAWN_ERROR_NOTDIR, ENOTDIR},
      {G_SPAWN_ERROR_LOOP, ELOOP},
      {G_SPAWN_ERROR_TXTBUSY, ETXTBSY},
      {G_SPAWN_ERROR_IO, EIO},
      {G_SPAWN_ERROR_NFILE, ENFILE},
      {G_SPAWN_ERROR_MFILE, EMFILE},
      {G_SPAWN_ERROR_INVAL, EINVAL},
      {G_SPAWN_ERROR_ISDIR, EISDIR},
      {G_SPAWN_ERROR_LIBBAD, ELIBBAD},
  };
  if (error->domain == G_SPAWN_ERROR) {
    for (const auto& e : kErrno) {
      if (e.code == error->code) return std::strerror(e.err);
    }
  }
  return error->message;
}

}  // namespace

bool run_process_status(const std::vector<std::string>& argv, SpawnOptions options) {
  std::vector<std::string> args = argv;
  auto c_argv = to_argv(args);
  int status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, c_argv.data(), nullptr, flags_for(options), nullptr, nullptr, nullptr, nullptr, &status,
                    &error)) {
    g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

vx::Result<void> spawn_process(const std::vector<std::string>& argv, SpawnOptions options) {
  std::vector<std::string> args = argv;
  auto c_argv = to_argv(args);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
  // intermediate child, so no zombie is left behind.
  if (!g_spawn_async(nullptr, c_argv.data(), nullptr, flags_for(options), nullptr, nullptr, nullptr, &error)) {
    std::string text = spawn_error_text(error);
    g_error_free(error);
    return vx::Error{text};
  }
  return {};
}

}  // namespace velto::shell
