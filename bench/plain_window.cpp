// The start-up benchmark's yardstick (bench/start.sh): the plainest WebKitGTK
// window that shows the program's built page, read from disk, with nothing of
// the program behind it.
//
//   bench_plain_window DIST_DIR STAND_IN_SCRIPT
//
// The page is served from DIST_DIR under the page's own scheme (its asset
// paths are absolute, so file: cannot load it), registered as secure and
// CORS-enabled as the program's window does, so the page's module script
// runs the same way. STAND_IN_SCRIPT is injected before the page's own script
// and defines window.__qvStandIn(message): the page's calls travel over a
// "qorvane" message handler as in the program's window, and this program hands
// each one back to that stand-in, which answers with results recorded from the
// real program (bench/start.sh writes it). When the page reports, through the
// "qorvaneStartMark" handler, that its tools screen has painted, the program
// prints "start-mark <nanoseconds since the epoch>" and ends.
//
// Like the program's window it uses an ephemeral web context (nothing cached
// on disk between runs), the same size and background colour.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string distDir;
WebKitWebView* view = nullptr;

const char* mimeTypeOf(const std::string& path) {
  auto endsWith = [&](const char* suffix) {
    const std::string s(suffix);
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  if (endsWith(".html")) return "text/html";
  if (endsWith(".js")) return "text/javascript";
  if (endsWith(".css")) return "text/css";
  if (endsWith(".svg")) return "image/svg+xml";
  if (endsWith(".png")) return "image/png";
  return "application/octet-stream";
}

void servePageFile(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((distDir + path).c_str(), &bytes, &size, &error)) {
    if (error == nullptr) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mimeTypeOf(path));
  g_object_unref(stream);
}

// A call from the page: {id, name, args} as JSON text, itself a valid script
// expression, handed to the stand-in as it came.
void onCall(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string script = std::string("window.__qvStandIn(") + text + ")";
  g_free(text);
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void onStartMark(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::printf("start-mark %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIST_DIR STAND_IN_SCRIPT\n", argv[0]);
    return 2;
  }
  distDir = argv[1];
  gchar* standIn = nullptr;
  if (!g_file_get_contents(argv[2], &standIn, nullptr, nullptr)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "qorvane", servePageFile, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "qorvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qorvane");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(standIn, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_free(standIn);
  g_signal_connect(content, "script-message-received::qorvane", G_CALLBACK(onCall), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "qorvane");
  g_signal_connect(content, "script-message-received::qorvaneStartMark", G_CALLBACK(onStartMark), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "qorvaneStartMark");

  view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GdkRGBA background{247 / 255.0, 248 / 255.0, 250 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "plain WebKitGTK window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);

  webkit_web_view_load_uri(view, "qorvane://app/index.html");
  gtk_main();
  return 0;
}
