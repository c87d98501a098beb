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
  AppHandle::Impl* app;
  std::weak_ptr<WindowHandle::Impl> window;
};

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
using ReplyPtr = std::shared_ptr<WebKitScriptMessageReply>;

std::string envelope(const CommandResult& r) {
  Json e = r.is_error() ? Json{{"ok", false}, {"error", r.json()}} : Json{{"ok", true}, {"value", r.json()}};
  return e.dump(-1, ' ', false, Json::error_handler_t::replace);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* channel = static_cast<ChannelData*>(data);
  ReplyPtr owned(webkit_script_message_reply_ref(reply), ReplyUnref());
  std::shared_ptr<JSCContext> js = gobject_share(jsc_value_get_context(message));

  IncomingCall call;
  call.window = channel->window.lock();
  if (call.window && call.window->webview) {
    // The document the relay runs in, not where a navigation is heading.
    if (!call.window->page_uri.empty()) call.address = call.window->page_uri;
  }
  // The relay's JSON.stringify writes a lone surrogate half as an escape,
  // which must not make a good message unreadable.
  Json request;
  if (jsc_value_is_string(message)) {
    GCharPtr text(jsc_value_to_string(message));
    request = ipc::parse_call_arguments(text.get());
  }
  if (request.is_object()) {
    auto text_of = [&](const char* k) {
      auto it = request.find(k);
      return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    call.presented_key = text_of("key");
    call.call_id = text_of("call");
    call.command = text_of("cmd");
    call.read_payload = [body = text_of("body"), bytes = text_of("kind") == "bytes"](IncomingCall& c) {
      if (bytes) {
        gsize len = 0;
        guchar* raw = g_base64_decode(body.c_str(), &len);
        c.payload.data = std::vector<uint8_t>(raw, raw + len);
        g_free(raw);
        return;
      }
      Json args = ipc::parse_call_arguments(body);
      if (args.is_discarded()) c.payload_error = kUnreadableArguments;
      else c.payload.data = std::move(args);
    };
  }

  call.answer = [owned, js](const CommandResult& r) {
    std::string text = envelope(r);
    GObjectPtr<JSCValue> value(jsc_value_new_string(js.get(), text.c_str()));
    webkit_script_message_reply_return_value(owned.get(), value.get());
  };
  call.refuse = [owned](const std::string& why) {
    webkit_script_message_reply_return_error_message(owned.get(), why.c_str());
  };
  route_call(*channel->app, std::move(call));
  return TRUE;
}

}  // namespace

void connect_message_channel(AppHandle::Impl& app, WebKitUserContentManager* manager,
                             std::weak_ptr<WindowHandle::Impl> window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler, kRelayWorld);
  auto* data = new ChannelData{&app, std::move(window)};
  std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), data,
                        [](gpointer d, GClosure*) { delete static_cast<ChannelData*>(d); }, GConnectFlags(0));
}

}  // namespace vx::ipc
