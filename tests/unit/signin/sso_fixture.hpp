// A throw-away test CA and the scriptable loopback HTTPS service
// (tests/support/https_service.py) for the sign-in client's tests and bench.
#pragma once

#include <curl/curl.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace sso_test {

namespace fs = std::filesystem;

// Creates certificates with a script, runs a Python HTTPS service as a child process and steers it
// over HTTP. `make_test_ca()` must run first, as it writes the files that the SsoServer
// constructor hands to the child. The constructor then waits for the child to print its port, and
// from then on replies are queued and recorded requests fetched through `control()`, which trusts
// the same CA.
inline fs::path support_dir() {
  return fs::weakly_canonical(fs::path(__FILE__).parent_path() / ".." / ".." / "support");
}

// A private directory for the process's test files, removed at exit.
inline const fs::path& scratch_dir() {
  struct Scratch {
    fs::path path;
    Scratch() {
      std::string pattern = (fs::temp_directory_path() / "sso-test-XXXXXX").string();
      // `mkdtemp` writes the chosen name over the X's in place, so it needs the string's own
      // writable buffer.
      if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
      path = pattern;
    }
    ~Scratch() {
      // With an error code `remove_all` reports a failure there; an exception leaving a destructor
      // would end the program.
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static Scratch scratch;
  return scratch.path;
}

struct TestCa {
  fs::path dir;
  std::string ca() const { return (dir / "ca.pem").string(); }
  std::string cert() const { return (dir / "server.pem").string(); }
  std::string key() const { return (dir / "server.key").string(); }
};

// `name` picks one of several independent CAs.
inline TestCa make_test_ca(const std::string& name) {
  TestCa ca{scratch_dir() / name};
  std::string script = (support_dir() / "make-test-ca").string(), dir = ca.dir.string();
  const char* argv[] = {script.c_str(), dir.c_str(), nullptr};
  int status = 0;
  // A true result means only that the script was started, so its exit status is checked as well.
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                    &status, nullptr) ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("make-test-ca failed");
  }
  return ca;
}

class SsoServer {
 public:
  SsoServer(const TestCa& ca) : ca_(ca) {
    std::string script = (support_dir() / "https_service.py").string();
    std::string cert = ca.cert(), key = ca.key();
    const char* argv[] = {"python3", script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), nullptr};
    int out = -1;
    GError* error = nullptr;
    // Leaving the child unreaped lets `stop()` wait for it by its pid. The death signal set in the
    // child kills it if the test program dies without running destructors.
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<char**>(argv), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
            [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("https_service.py did not start: " + message);
    }
    // Reads up to the first newline, which blocks until the service prints its port. If the child
    // exits first, the line stays empty and `atoi` gives 0.
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      // The destructor does not run when a constructor throws, so the child has to be stopped
      // here.
      stop();
      throw std::runtime_error("https_service.py did not start");
    }
  }
  ~SsoServer() { stop(); }
  // A copy would kill and wait for the same child a second time.
  SsoServer(const SsoServer&) = delete;
  SsoServer& operator=(const SsoServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  void script(const nlohmann::json& replies) { control("/__script", replies.dump()); }
  void set_default(const nlohmann::json& reply) { control("/__default", reply.dump()); }
  // The body "null" is there to make this a POST, since an empty one would send a GET.
  void reset() { control("/__reset", "null"); }
  nlohmann::json requests() { return nlohmann::json::parse(control("/__requests", {})); }

 private:
  static size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    // libcurl aborts the transfer if the count returned differs from what it passed in.
    return size * count;
  }

  // An empty body means GET.
  std::string control(const std::string& path, const std::string& body) {
    std::string answer;
    CURL* h = curl_easy_init();
    std::string url = origin() + path;
    std::string ca = ca_.ca();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    // libcurl keeps only the pointer, so `body` must live until the transfer ends.
    if (!body.empty()) curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK || status != 200) throw std::runtime_error("control " + path + " failed: " + answer);
    return answer;
  }

  void stop() {
    // Setting `pid_` to -1 makes a second call harmless. The test matters because `kill` with -1
    // would signal every process it may reach.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  TestCa ca_;
  GPid pid_ = -1;
  int port_ = 0;
};

}  // namespace sso_test
