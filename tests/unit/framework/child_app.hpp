// Runs a framework application in a child process (its loop ends the process)
// and collects what its pages reported, its exit status and standard error.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/write_all.hpp"

namespace vx::test {

struct ChildOutcome {
  int exit_code = -1;                           // when it exited
  int signal = 0;                               // when a signal ended it
  std::vector<nlohmann::ordered_json> reports;  // one per line the child wrote to its report pipe
  std::string stderr_text;
};

// `body` runs in the child with the write end of the report pipe; it must end
// the process (AppBuilder::run does). The child is killed after `timeout_s`.
inline ChildOutcome run_child(const std::function<void(int report_fd)>& body, unsigned timeout_s = 60) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  char err_path[] = "/tmp/vx-child-stderr-XXXXXX";
  int err_fd = mkstemp(err_path);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(err_fd, 2);
    alarm(timeout_s);
    body(fds[1]);
    _exit(99);  // the body must not return
  }
  close(fds[1]);
  ChildOutcome out;
  std::string data;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  std::istringstream lines(data);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) out.reports.push_back(nlohmann::ordered_json::parse(line, nullptr, false));
  }
  std::ifstream err(err_path);
  out.stderr_text.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  close(err_fd);
  unlink(err_path);
  return out;
}

inline void write_report(int fd, const nlohmann::ordered_json& j) {
  (void)vx::write_all(fd, j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

}  // namespace vx::test
