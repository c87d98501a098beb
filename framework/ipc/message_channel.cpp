#include <string>

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "framework/core/gobject_ptr.hpp"
#include "framework/ipc/call_arguments.hpp"
#include "framework/ipc/channels.hpp"
#include "framework/ipc/page_scripts.hpp"
#include "framework/ipc/router.hpp"
#include "framework/window/window_impl.hpp"

namespace vx::ipc {
namespace {

struct ChannelData {
  AppHandle app;
  std::weak_ptr<WindowHandle::Impl> window;
};

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
using ReplyPtr = std::shared_ptr<WebKitScriptMessageReply>;

// The answer as the page API reads it, with the id of the page's request.
// The value is written once, straight into the text.
std::string envelope(const std::string& id, bool ok, const Json& value) {
  std::string text = "{\"id\":" + id + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":");
  text += answer_text(value);
  text += '}';
  return text;
}

// A string member of the relay's message as UTF-8 ("" when it is not a string).
GCharPtr property_text(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
  GCharPtr text(v && jsc_value_is_string(v.get()) ? jsc_value_to_string(v.get()) : nullptr);
  return text ? std::move(text) : GCharPtr(g_strdup(""));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<ChannelData*>(data);
  ReplyPtr owned(webkit_script_message_reply_ref(reply), ReplyUnref());
  std::shared_ptr<JSCContext> js = gobject_share(jsc_value_get_context(message));

  IncomingCall call;
  call.window = channel->window.lock();
  if (call.window && call.window->webview) {
    // The document the relay runs in, not where a navigation is heading.
    if (!call.window->page_uri.empty()) call.address = call.window->page_uri;
  }
  // The relay's message: the key and the page's request text, which holds the
  // call's arguments as a JSON value (or, from a hand-made request, their JSON
  // text under "body"). Page scripts write a lone surrogate half as an escape,
  // which must not make a good request unreadable.
  Json request;
  if (jsc_value_is_object(message)) {
    call.presented_key = property_text(message, "key").get();
    // A message without the key is dropped unread.
    if (key_matches(call_routes(channel->app).key, call.presented_key)) {
      request = ipc::parse_call_arguments(property_text(message, "request").get());
    }
  }
  std::string id = "null";
  if (request.is_object()) {
    auto text_of = [&](const char* k) {
      auto it = request.find(k);
      return it != request.end() && it->is_string() ? std::move(it->get_ref<std::string&>()) : std::string();
    };
    if (auto it = request.find("id"); it != request.end()) id = it->dump();
    call.call_id = text_of("call");
    call.command = text_of("cmd");
    const bool bytes = text_of("kind") == "bytes";
    auto args = request.find("args");
    if (!bytes && args != request.end()) {
      call.payload.data = std::move(*args);
    } else {
      call.read_payload = [body = text_of("body"), bytes](IncomingCall& c) {
        if (bytes) {
          gsize len = 0;
          guchar* raw = g_base64_decode(body.c_str(), &len);
          c.payload.data = std::vector<uint8_t>(raw, raw + len);
          g_free(raw);
          return;
        }
        Json parsed = ipc::parse_call_arguments(body);
        if (parsed.is_discarded())
          c.payload_error = kUnreadableArguments;
        else
          c.payload.data = std::move(parsed);
      };
    }
  }

  auto send = [owned, js](const std::string& text) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(js.get(), text.c_str()));
    webkit_script_message_reply_return_value(owned.get(), value.get());
  };
  call.answer = [send, id](const CommandResult& r) { send(envelope(id, !r.is_error(), r.json())); };
  call.refuse = [send, id](const std::string& why) { send(envelope(id, false, Json(why))); };
  route_call(channel->app, std::move(call));
  return TRUE;
}

}  // namespace

void connect_message_channel(const AppHandle& app, WebKitUserContentManager* manager,
                             std::weak_ptr<WindowHandle::Impl> window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler, kRelayWorld);
  auto* data = new ChannelData{app, std::move(window)};
  std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), data,
      [](gpointer d, GClosure*) { delete static_cast<ChannelData*>(d); }, GConnectFlags(0));
}

}  // namespace vx::ipc
