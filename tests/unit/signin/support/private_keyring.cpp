/*
 * Runs a private D-Bus daemon and gnome-keyring daemon for the tests in a temporary home directory
 * and points the process environment at them. SetUp makes the directory, starts the bus, publishes
 * its address, and only then starts the keyring, which inherits that address. The address and the
 * home path are kept in two file-level strings that the accessors, the monitor and the bare bus
 * read too, so those need SetUp to have run. Children are started through one spawn helper, and
 * whoever receives a pid ends it with stop_process.
 */
#include "private_keyring.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace velto::signin::testing {
namespace {

std::string g_address;
std::string g_home;

// Standard error goes to /dev/null, and so does standard output unless
// `stdout_fd` is given; standard input is `stdin_fd` or /dev/null.
pid_t spawn(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Without DO_NOT_REAP_CHILD GLib would put an intermediate process in between, and the waitpid
  // in stop_process would have no child to wait for.
  int flags = G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL;
  if (stdout_fd < 0) flags |= G_SPAWN_STDOUT_TO_DEV_NULL;
  GPid pid = -1;
  // The lambda runs in the child between fork and exec. The kernel ties this signal to the thread
  // that forked, so spawn belongs on a thread that lasts as long as the daemon.
  if (!g_spawn_async_with_fds(
          nullptr, args.data(), nullptr, GSpawnFlags(flags),
          // a crashed test leaves no daemon behind
          [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, &pid, stdin_fd, stdout_fd, -1, nullptr)) {
    return -1;
  }
  return pid;
}

// Starts dbus-daemon and reads the address it prints.
std::string start_bus(const std::vector<std::string>& argv, pid_t& pid) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  pid = spawn(argv, -1, out[1]);
  // The parent's copy of the write end has to go before reading: if the daemon fails, the read
  // then meets end of file and the address stays empty instead of the loop blocking.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  return line;
}

// Answers null on any error. NO_AUTO_START makes a call fail while nobody owns the name, rather
// than have the bus launch a service for it.
GVariant* call(GDBusConnection* conn, const char* name, const char* path, const char* iface, const char* method,
               GVariant* args) {
  return g_dbus_connection_call_sync(conn, name, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     2000, nullptr, nullptr);
}

// Waits until the keyring owns its name and the default alias names a collection.
bool wait_for_default_collection(const std::string& address) {
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!conn) return false;
  bool ready = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The deadline is only checked between calls, so a last call with its 2 s timeout can stretch
  // the 15 s to about 17 s.
  while (!ready && std::chrono::steady_clock::now() < until) {
    if (GVariant* r = call(conn, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"))) {
      const gchar* path = nullptr;
      // "&o" borrows the path from the reply, so it is compared before the unref. The service
      // answers "/" while no collection has the alias.
      g_variant_get(r, "(&o)", &path);
      ready = std::string(path) != "/";
      g_variant_unref(r);
    }
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
  return ready;
}

}  // namespace

void stop_process(pid_t& pid) {
  // kill would take 0 as the whole process group and -1 as every process it may signal. Setting
  // pid to -1 at the end makes a second call do nothing.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  pid = -1;
}

void PrivateKeyring::SetUp() {
  char tmpl[] = "/tmp/velto-keyring-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  g_home = tmpl;
  const std::string run = g_home + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
  unsetenv("DISPLAY");

  // --nofork here, like --foreground below, keeps the spawned pid that of the daemon itself.
  g_address = start_bus({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"}, bus_pid_);
  ASSERT_FALSE(g_address.empty()) << "dbus-daemon did not start";
  setenv("DBUS_SESSION_BUS_ADDRESS", g_address.c_str(), 1);

  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  // --unlock reads the password from standard input up to its end, so the write end is closed
  // right after the four bytes.
  keyring_pid_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, in[0], -1);
  close(in[0]);
  [[maybe_unused]] auto n = write(in[1], "test", 4);
  close(in[1]);
  ASSERT_TRUE(wait_for_default_collection(g_address)) << "gnome-keyring gave no default collection";
}

void PrivateKeyring::TearDown() {
  // The keyring is a client of the bus and goes first. After a SetUp that failed early, pids still
  // at -1 are skipped.
  stop_process(keyring_pid_);
  stop_process(bus_pid_);
  std::error_code ec;
  if (!g_home.empty()) std::filesystem::remove_all(g_home, ec);
}

const std::string& PrivateKeyring::bus_address() { return g_address; }
const std::string& PrivateKeyring::home() { return g_home; }

pid_t start_bus_monitor(const std::string& log) {
  // O_TRUNC empties an old log, in which an earlier NameLost would end the wait below at once.
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  const pid_t pid = spawn({"dbus-monitor", "--address", g_address}, -1, out);
  close(out);
  // It reports the loss of its own name once it has become a monitor.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(log);
    const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (seen.find("NameLost") != std::string::npos) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After 5 s without that word the pid is answered all the same; -1 means the log could not be
  // opened or the monitor not started.
  return pid;
}

std::string start_bare_bus(pid_t& pid) {
  // A session bus with no service directories: nothing can be activated on it.
  const std::string config = g_home + "/bare-bus.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // daemon reads it. TearDown removes it with the home directory.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  return start_bus({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address"}, pid);
}

}  // namespace velto::signin::testing
