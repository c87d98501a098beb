/* The yardstick for the shell's page-call round trip: a bare GTK 3 +
 * WebKitGTK program whose page world has one script-message handler with
 * reply, "bench", and one secure custom scheme, "benchipc", both answering
 * every call with null at once.
 *   bare_ipc URL */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <stdio.h>
#include <string.h>

/* Answers a page's calls over two routes that do no work of their own, so that a time taken in the
   page is that of the round trip. main registers on_scheme_request for the scheme on the default
   web context and connects on_message to the content manager's signal, then builds the view on
   that manager and loads the URL. The two callbacks share no state, and each gives its answer
   before it returns. */
static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  /* Static, because the stream reads these bytes in place; the NULL destroy function means that
     nothing frees them. */
  static const char body[] = "null";
  GInputStream* stream = g_memory_input_stream_new_from_data(body, strlen(body), NULL);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)strlen(body));
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  /* A page from another origin may read the answer only if this header names its origin; a request
     without Origin gets no such header. */
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : NULL;
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (origin) soup_message_headers_append(out, "Access-Control-Allow-Origin", origin);
  /* The response takes over `out`, so it is not released below as the stream and the response are. */
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)manager;
  (void)data;
  /* The reply has to be a value of a JavaScript context; the message brings the page's own. */
  JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, null_value);
  g_object_unref(null_value);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "bare_ipc: cannot open the display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "benchipc", on_scheme_request, NULL, NULL);
  /* Marked secure, the scheme can be called from an https page without being blocked as mixed
     content. */
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "benchipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                             "benchipc");
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  /* The name here must match the detail after "::" in the signal below, or on_message is not
     called. */
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", NULL);
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_ipc");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  /* The view holds its own reference to the manager by now. */
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
