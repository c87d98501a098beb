// The yardstick for the shell's page calls: the least a GTK 3 + WebKitGTK
// program does to answer a page's calls with the same work the shell's
// commands do, and nothing more. One web view; a secure, CORS-enabled
// custom scheme "bench" whose handler reads the POST body, parses it in full
// with simdjson's DOM parser and answers by the path:
//   /null    null
//   /echo    the body's "path" member, as JSON
//   /begin   starts an empty file $TMPDIR/bare-update/<filename>; its path
//   /chunk   decodes the body's "data" Base64 and appends it; bytes so far
// and a script-message handler with reply, "bench", that takes "OP JSON"
// (OP one of the paths above) and does the same.
//   bare_shell URL
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

namespace {

struct State {
  simdjson::dom::parser parser;  // one parser, reused: its buffers grow once
  std::vector<char> body;        // reused request buffer, with simdjson's padding
  std::vector<guchar> decoded;   // reused Base64 output
  std::string file;
  guint64 received = 0;
};

State& state() {
  static State s;
  return s;
}

// {"error": text} answers carry status 400, as a failed call.
struct Answer {
  int status = 200;
  std::string json;
};

Answer fail(const std::string& why) {
  std::string out = "\"";
  for (char c : why) out += (c == '"' || c == '\\') ? '_' : c;
  return {400, out + "\""};
}

bool append_file(const std::string& path, const guchar* data, size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return ::close(fd) == 0;
}

// `len` bytes of JSON at `text`, which has SIMDJSON_PADDING readable bytes after them.
Answer run(std::string_view op, const char* text, size_t len) {
  State& s = state();
  simdjson::dom::element doc;
  if (auto err = s.parser.parse(text, len, false).get(doc)) return fail(simdjson::error_message(err));
  if (op == "null") return {200, "null"};
  if (op == "echo") {
    simdjson::dom::element path;
    if (doc["path"].get(path) || !path.is_string()) return fail("no path");
    return {200, simdjson::to_string(path)};
  }
  if (op == "begin") {
    std::string_view name;
    if (doc["filename"].get(name) || name.empty() || name.find('/') != std::string_view::npos) return fail("bad name");
    const char* tmp = g_getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/bare-update";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
    s.file = dir + "/" + std::string(name);
    int fd = ::open(s.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::close(fd) != 0) return fail(std::strerror(errno));
    s.received = 0;
    return {200, "\"" + s.file + "\""};
  }
  if (op == "chunk") {
    std::string_view data;
    if (doc["data"].get(data)) return fail("no data");
    if (s.file.empty()) return fail("no download in progress");
    s.decoded.resize(data.size() / 4 * 3 + 3);
    gint st = 0;
    guint save = 0;
    gsize n = g_base64_decode_step(data.data(), data.size(), s.decoded.data(), &st, &save);
    if (!append_file(s.file, s.decoded.data(), n)) return fail(std::strerror(errno));
    s.received += n;
    return {200, std::to_string(s.received)};
  }
  return fail("unknown operation");
}

// The engine has buffered the body already; one read per 1 MiB.
bool read_body(WebKitURISchemeRequest* request, size_t& len) {
  State& s = state();
  len = 0;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return true;
  bool ok = true;
  for (;;) {
    if (s.body.size() < len + (1 << 20) + simdjson::SIMDJSON_PADDING)
      s.body.resize(len + (1 << 20) + simdjson::SIMDJSON_PADDING);
    gssize n = g_input_stream_read(in, s.body.data() + len, s.body.size() - len - simdjson::SIMDJSON_PADDING, nullptr,
                                   nullptr);
    if (n < 0) ok = false;
    if (n <= 0) break;
    len += static_cast<size_t>(n);
  }
  g_object_unref(in);
  return ok;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  size_t len = 0;
  Answer a;
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    a = fail("POST only");
  } else if (!read_body(request, len)) {
    a = fail("unreadable body");
  } else {
    a = run(path && *path == '/' ? path + 1 : "", state().body.data(), len);
  }
  GBytes* bytes = g_bytes_new(a.json.data(), a.json.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(a.json.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(a.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (origin) soup_message_headers_append(out, "Access-Control-Allow-Origin", origin);
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The message is "OP JSON": the operation, one space, the call's arguments.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  State& s = state();
  Answer a = fail("not a string");
  if (jsc_value_is_string(message)) {
    GBytes* text = jsc_value_to_string_as_bytes(message);
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(text, &n));
    const std::string_view all(data, n);
    const size_t space = all.find(' ');
    if (space == std::string_view::npos) {
      a = fail("no operation");
    } else {
      const size_t len = n - space - 1;
      if (s.body.size() < len + simdjson::SIMDJSON_PADDING) s.body.resize(len + simdjson::SIMDJSON_PADDING);
      std::memcpy(s.body.data(), data + space + 1, len);
      a = run(all.substr(0, space), s.body.data(), len);
    }
    g_bytes_unref(text);
  }
  if (a.status != 200) {
    webkit_script_message_reply_return_error_message(reply, a.json.c_str());
  } else {
    GBytes* bytes = g_bytes_new_static(a.json.data(), a.json.size());
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare_shell: cannot open the display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_shell");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
