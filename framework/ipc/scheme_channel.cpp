#include <string>
#include <vector>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "framework/core/gobject_ptr.hpp"
#include "framework/ipc/body_reader.hpp"
#include "framework/ipc/call_arguments.hpp"
#include "framework/ipc/channels.hpp"
#include "framework/ipc/page_scripts.hpp"
#include "framework/ipc/router.hpp"
#include "framework/window/window_impl.hpp"

namespace vx::ipc {
namespace {

constexpr const char* kUnreadableBody = "the IPC call's body cannot be read";
// Past this size a call's body buffer is let go after it.
constexpr size_t kKeptBodyCapacity = 16u << 20;

void finish_error(WebKitURISchemeRequest* request, const std::string& why) {
  GErrorPtr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why.c_str()));
  webkit_uri_scheme_request_finish_error(request, err.get());
}

// The engine takes the answer's text itself, not a copy of it.
void finish_response(WebKitURISchemeRequest* request, int status, std::string text,
                     const std::optional<std::string>& origin) {
  auto* body = new std::string(std::move(text));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin->c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::optional<uint64_t> announced_length(SoupMessageHeaders* headers) {
  if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
  return static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
}

// The body is buffered by the engine before the request reaches us.
template <class Buffer>
bool read_request_body(WebKitURISchemeRequest* request, size_t slack, Buffer& out) {
  GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  return read_body(body.get(), announced_length(webkit_uri_scheme_request_get_http_headers(request)), slack, out);
}

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* v = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return v ? v : "";
}

}  // namespace

void handle_scheme_request(const AppHandle& app, WebKitURISchemeRequest* request) {
  std::shared_ptr<WebKitURISchemeRequest> req = gobject_share(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);

  IncomingCall call;
  call.presented_key = header(headers, kKeyHeader);
  call.call_id = header(headers, kCallIdHeader);
  if (const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr) {
    call.address = origin;
  }
  call.window = window_registry(app).of(webkit_uri_scheme_request_get_web_view(request));

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* name = path && *path == '/' ? path + 1 : "";
  GCharPtr command(g_uri_unescape_string(name, nullptr));
  // An undecodable name is judged as it stands; the table knows no such name.
  call.command = command ? command.get() : name;
  if (!method || g_strcmp0(method, "POST") != 0) {
    call.payload_error = "IPC calls must use POST";
  } else if (!command) {
    call.payload_error = "invalid command name";
  } else {
    // The body is read only once the call has passed the key, origin and
    // access checks: a call that is turned away costs nothing of it.
    call.read_payload = [req, type = header(headers, "Content-Type")](IncomingCall& c) {
      if (type.rfind("application/octet-stream", 0) == 0) {
        std::vector<uint8_t> bytes;
        if (read_request_body(req.get(), 0, bytes))
          c.payload.data = std::move(bytes);
        else
          c.payload_error = kUnreadableBody;
        return;
      }
      // One buffer for every call's text: a fresh one is faulted in page by
      // page, which costs a large call more than its parse.
      thread_local std::string text;
      struct Release {
        ~Release() {
          if (text.capacity() > kKeptBodyCapacity) std::string().swap(text);
        }
      } release;
      if (!read_request_body(req.get(), kArgumentPadding, text)) {
        c.payload_error = kUnreadableBody;
      } else if (text.empty()) {
        c.payload.data = Json::object();
      } else {
        Json args = ipc::parse_padded_call_arguments(text);
        if (args.is_discarded())
          c.payload_error = kUnreadableArguments;
        else
          c.payload.data = std::move(args);
      }
    };
  }

  std::optional<std::string> allow_origin = call.address;
  call.answer = [req, allow_origin](const CommandResult& r) {
    finish_response(req.get(), r.is_error() ? 400 : 200, answer_text(r.json()), allow_origin);
  };
  // A call without a usable origin gets a refusal it can read; a call with a
  // wrong key gets nothing but the end of its request.
  call.refuse = [req](const std::string& why) {
    if (why == kNoOrigin)
      finish_response(req.get(), 403, Json(why).dump(), std::nullopt);
    else
      finish_error(req.get(), why);
  };
  route_call(app, std::move(call));
}

}  // namespace vx::ipc
