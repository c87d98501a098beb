#include "child_process.hpp"

#include <gio/gio.h>
#include <signal.h>

namespace velto::signin::testing {

RunResult run_program(const std::vector<std::string>& argv, const std::string& input) {
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  // secret-tool prints attributes on standard error: collect both together.
  GSubprocess* child =
      g_subprocess_newv(args.data(),
                        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                         G_SUBPROCESS_FLAGS_STDERR_MERGE),
                        nullptr);
  if (!child) return {};
  // A program that exits without reading its input must not end the test.
  signal(SIGPIPE, SIG_IGN);
  GBytes* in = g_bytes_new(input.data(), input.size());
  GBytes* out = nullptr;
  RunResult r;
  // A failed write to a program that did not read its input still leaves its
  // output and status to collect.
  g_subprocess_communicate(child, in, nullptr, &out, nullptr, nullptr);
  if (out) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
    r.out.assign(data, size);
    g_bytes_unref(out);
  }
  g_bytes_unref(in);
  g_subprocess_wait(child, nullptr, nullptr);
  r.exit_code = g_subprocess_get_if_exited(child) ? g_subprocess_get_exit_status(child) : -1;
  g_object_unref(child);
  return r;
}

}  // namespace velto::signin::testing
