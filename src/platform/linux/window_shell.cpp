#include "platform/linux/window_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "support/json.h"
#include "support/strings.h"

#ifdef QV_WINDOW_PROBE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace qv {

namespace {

// Queues `task` on the GTK main loop. Safe from any thread; the task runs
// later even when the caller is the main loop itself, so it never re-enters a
// signal handler.
void onMainLoop(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool onMainThread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

// Whether a URI belongs to the page's own origin.
bool isPageURI(std::string_view uri) {
  return uri.starts_with(kPageOrigin) &&
         (uri.size() == kPageOrigin.size() || uri[kPageOrigin.size()] == '/');
}

// Links that leave the page go to the default browser, but only those a
// browser is for: anything else (file:, data:, custom handlers) is dropped.
bool opensInBrowser(std::string_view uri) {
  std::string lower = toLowerASCII(uri.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
}

std::string sanitizedPagePath(const char* rawPath) {
  if (rawPath == nullptr || *rawPath == '\0' || std::string_view(rawPath) == "/") return "/index.html";
  // Percent escapes are undone the way the files are stored; a path that
  // decodes to a NUL or other illegal bytes simply finds nothing.
  gchar* decoded = g_uri_unescape_string(rawPath, nullptr);
  if (decoded == nullptr) return "";
  std::string path(decoded);
  g_free(decoded);
  return path;
}

bool hasGPURenderNode() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

constexpr std::string_view kNotFound = "not found";

class WindowShell final : public Shell {
 public:
  WindowShell(Platform& platform, WindowOptions options, WindowHost host)
      : platform_(platform), options_(std::move(options)), host_(std::move(host)) {}

  Status run();

  void emit(const std::string& event, const std::string& payloadJSON) override {
    std::string script = "window.__qorvane&&window.__qorvane.emit(";
    appendJSONString(script, event);
    script += ",JSON.parse(";
    appendJSONString(script, payloadJSON.empty() ? std::string_view("null") : std::string_view(payloadJSON));
    script += "))";
    onMainLoop([this, script = std::move(script)] { runScript(script); });
  }

  std::string openFileDialog(const std::string& title, const std::string& defaultDirectory,
                             const std::string& defaultFilename, const std::vector<FileFilter>& filters) override {
    if (closed_.load()) return "";
    if (onMainThread()) return showOpenDialog(title, defaultDirectory, defaultFilename, filters);
    auto answer = std::make_shared<std::promise<std::string>>();
    auto chosen = answer->get_future();
    onMainLoop([this, answer, title, defaultDirectory, defaultFilename, filters] {
      answer->set_value(showOpenDialog(title, defaultDirectory, defaultFilename, filters));
    });
    return chosen.get();
  }

  void openURL(const std::string& url) override { platform_.openURL(url); }

  void quit() override {
    onMainLoop([this] {
      if (window_ != nullptr) gtk_widget_destroy(window_);
    });
  }

 private:
  // --- the page's files -------------------------------------------------
  static void servePageFile(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<WindowShell*>(self)->servePageFile(request);
  }

  void servePageFile(WebKitURISchemeRequest* request) {
    std::optional<PageFile> file;
    if (isPageURI(webkit_uri_scheme_request_get_uri(request)) && host_.pageFile) {
      std::string path = sanitizedPagePath(webkit_uri_scheme_request_get_path(request));
      if (!path.empty()) file = host_.pageFile(path);
    }
    int status = file ? 200 : 404;
    std::string_view body = file ? file->bytes : kNotFound;
    std::string mimeType = file ? std::string(file->mimeType) : "text/plain";
    // The bytes live as long as the process, so the stream borrows them.
    GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // --- calls from the page ----------------------------------------------
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    static_cast<WindowShell*>(self)->receive(webkit_javascript_result_get_js_value(result));
  }

  // A message is {id, name, args} as JSON text. Only the page's own origin
  // may call: other frames cannot hold anything else (see decidePolicy), and
  // the top document must be ours at the moment the message arrives.
  void receive(JSCValue* value) {
    if (view_ == nullptr) return;
    const char* current = webkit_web_view_get_uri(view_);
    if (current == nullptr || !isPageURI(current)) return;
    if (value == nullptr || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    auto message = parseJSON(text != nullptr ? text : "");
    g_free(text);
    if (!message || !message->is_object()) return;
    auto id = message->find("id");
    // Without an id there is nobody to answer.
    if (id == message->end() || !(id->is_number() || id->is_string())) return;
    std::string idJSON = encodeJSON(*id);
    auto name = message->find("name");
    std::string operation = name != message->end() && name->is_string() ? name->get<std::string>() : "";
    auto args = message->find("args");
    std::string argsJSON = args == message->end() || args->is_null() ? "[]" : encodeJSON(*args);
#ifdef QV_WINDOW_PROBE
    if (operation == "__probe_emit") {
      dispatch(idJSON, [this](std::string_view, std::string_view) {
        emit("probe:event", R"({"from":"worker"})");
        return CallAnswer{true, "null"};
      }, operation, argsJSON);
      return;
    }
#endif
    dispatch(idJSON, host_.call, std::move(operation), std::move(argsJSON));
  }

  // The benchmark's mark (registered only with host_.startMark): taken once,
  // and only from the page's own document.
  static void onStartMark(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
    auto* shell = static_cast<WindowShell*>(self);
    const char* current = shell->view_ != nullptr ? webkit_web_view_get_uri(shell->view_) : nullptr;
    if (current == nullptr || !isPageURI(current) || shell->startMarked_) return;
    shell->startMarked_ = true;
    shell->host_.startMark();
  }

  using CallFunction = std::function<CallAnswer(std::string_view, std::string_view)>;

  // Runs the call on a thread of its own and answers on the main loop, to
  // the same page load that asked.
  void dispatch(std::string idJSON, CallFunction call, std::string operation, std::string argsJSON) {
    unsigned generation = pageGeneration_;
    auto work = [this, idJSON, call = std::move(call), operation = std::move(operation),
                 argsJSON = std::move(argsJSON), generation] {
      CallAnswer answer;
      try {
        answer = call(operation, argsJSON);
      } catch (const std::exception& e) {
        answer = {false, e.what()};
      }
      std::string script = resolveScript(idJSON, answer);
      onMainLoop([this, script = std::move(script), generation] {
        if (generation == pageGeneration_) runScript(script);
      });
    };
    try {
      std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
      runScript(resolveScript(idJSON, {false, e.what()}));
    }
  }

  // window.__qorvane.resolve(id, ok, payload): the result's JSON value when
  // ok, the error text as a string when not. Everything reaches the script as
  // a JSON string literal, so no text from outside is ever read as code.
  static std::string resolveScript(const std::string& idJSON, const CallAnswer& answer) {
    std::string script = "window.__qorvane&&window.__qorvane.resolve(" + idJSON;
    if (answer.ok) {
      script += ",true,JSON.parse(";
      appendJSONString(script, answer.value.empty() ? std::string_view("null") : std::string_view(answer.value));
      script += "))";
    } else {
      script += ",false,";
      appendJSONString(script, answer.value);
      script += ")";
    }
    return script;
  }

  void runScript(const std::string& script) {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // --- navigation ---------------------------------------------------------
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
    return static_cast<WindowShell*>(self)->decidePolicy(decision, type);
  }

  // The view only ever shows the page's own origin, in every frame; a link
  // that leaves it opens in the default browser instead.
  gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* rawURI = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view uri = rawURI != nullptr ? rawURI : "";
    bool sameView = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
    if (sameView && (isPageURI(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Only what the user asked for leaves for the browser; a script that
    // wanders off by itself is simply stopped.
    bool userAsked = !sameView || webkit_navigation_action_is_user_gesture(action) ||
                     webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (userAsked && !isPageURI(uri) && opensInBrowser(uri)) platform_.openURL(std::string(uri));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<WindowShell*>(self);
    // Answers meant for a page that has since been replaced are dropped.
    if (event == WEBKIT_LOAD_COMMITTED) ++shell->pageGeneration_;
#ifdef QV_WINDOW_PROBE
    if (event == WEBKIT_LOAD_FINISHED) shell->startProbe();
#endif
  }

  // The window's title follows the page's (which tells of a low balance, for
  // one); an empty page title leaves the program's own.
  static void onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* shell = static_cast<WindowShell*>(self);
    const gchar* title = webkit_web_view_get_title(view);
    if (shell->window_ == nullptr) return;
    gtk_window_set_title(GTK_WINDOW(shell->window_),
                         title != nullptr && *title != '\0' ? title : shell->options_.title.c_str());
  }

  static void onDestroy(GtkWidget*, gpointer self) {
    auto* shell = static_cast<WindowShell*>(self);
    shell->closed_.store(true);
    shell->view_ = nullptr;
    shell->window_ = nullptr;
    gtk_main_quit();
  }

  // --- the open-file dialog -------------------------------------------------
  std::string showOpenDialog(const std::string& title, const std::string& defaultDirectory,
                             const std::string& defaultFilename, const std::vector<FileFilter>& filters) {
    if (window_ == nullptr) return "";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, "打开(_O)", "取消(_C)");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const auto& filter : filters) {
      GtkFileFilter* gtkFilter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtkFilter, filter.displayName.c_str());
      // "*.json;*.jsonc" lists several patterns, as the filters are written.
      for (const auto& part : splitString(filter.pattern, ';')) {
        std::string pattern = trimSpace(part);
        if (!pattern.empty()) gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, gtkFilter);
      // The first filter is the one in force when the dialog opens.
      if (&filter == &filters.front()) gtk_file_chooser_set_filter(chooser, gtkFilter);
    }
    if (!defaultDirectory.empty()) gtk_file_chooser_set_current_folder(chooser, defaultDirectory.c_str());
    if (!defaultFilename.empty()) {
      std::error_code ec;
      auto suggested = std::filesystem::path(defaultDirectory) / defaultFilename;
      if (std::filesystem::exists(suggested, ec)) gtk_file_chooser_set_filename(chooser, suggested.c_str());
    }
    std::string chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
        chosen = file;
        g_free(file);
      }
    }
    g_object_unref(dialog);
    return chosen;
  }

#ifdef QV_WINDOW_PROBE
  void startProbe();
  void finishProbe(std::string pageReport);
  bool checkProbePaint();
  bool probeStarted_ = false;
  bool probeFinished_ = false;
  int probePaintChecks_ = 0;
  Json probeLine_;
#endif

  Platform& platform_;
  const WindowOptions options_;
  const WindowHost host_;
  // Touched on the main loop only; null once the window is gone.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  unsigned pageGeneration_ = 0;
  bool startMarked_ = false;
  std::atomic<bool> closed_{false};
};

Status WindowShell::run() {
  auto hasValue = [&](const char* name) {
    auto value = platform_.getEnv(name);
    return value && !value->empty();
  };
  if (!hasValue("DISPLAY") && !hasValue("WAYLAND_DISPLAY"))
    return fail("没有可用的图形显示（DISPLAY 和 WAYLAND_DISPLAY 都没有设置），无法打开窗口");
  // Without a GPU render node WebKit's DMA-BUF renderer paints nothing on X
  // (the window stays blank, as under Xvfb or in many virtual machines); the
  // older shared-memory path shows the page. A user's own choice stands.
  if (!hasValue("WEBKIT_DISABLE_DMABUF_RENDERER") && !hasGPURenderNode())
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) {
    auto display = platform_.getEnv("DISPLAY");
    return fail("无法连接图形显示" + (display && !display->empty() ? " " + *display : std::string()) +
                "，无法打开窗口");
  }

  // Nothing the view does is kept on disk: the page stores nothing itself,
  // and everything that outlives the window belongs to the program.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &WindowShell::servePageFile, this, nullptr);
  // A secure origin of its own, so the page's module scripts and clipboard
  // work as they would over HTTPS.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::qorvane", G_CALLBACK(&WindowShell::onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content, "qorvane");
  if (host_.startMark) {
    g_signal_connect(content, "script-message-received::qorvaneStartMark", G_CALLBACK(&WindowShell::onStartMark),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, "qorvaneStartMark");
  }

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!options_.contextMenu) {
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                             WebKitHitTestResult*, gpointer) -> gboolean {
                       return TRUE;
                     }),
                     nullptr);
  }
  GdkRGBA background{options_.backgroundRed / 255.0, options_.backgroundGreen / 255.0,
                     options_.backgroundBlue / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WindowShell::onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WindowShell::onLoadChanged), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(&WindowShell::onTitleChanged), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options_.title.c_str());
  gtk_window_set_default_size(window, options_.width, options_.height);
  GdkGeometry limits{};
  limits.min_width = options_.minWidth;
  limits.min_height = options_.minHeight;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&WindowShell::onDestroy), this);
  gtk_widget_show_all(window_);

  if (host_.startup) host_.startup(*this);
  const std::string start = std::string(kPageOrigin) + "/index.html";
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_main();
  return {};
}

#ifdef QV_WINDOW_PROBE
// Test builds only: once the page has loaded, ask the host through the same
// channel the page uses, report what came back as one JSON line on standard
// output, and close.
constexpr const char* kProbeScript = R"JS(
// The load may finish before the page's own script has set up its channel;
// wait for it, or the page would later take the answers meant for the probe.
for (let i = 0; i < 200 && !window.__qorvane; i++) await new Promise((done) => setTimeout(done, 50));
const waiting = new Map();
const events = [];
const prior = window.__qorvane;
window.__qorvane = {
  resolve(id, ok, payload) {
    const done = waiting.get(id);
    if (done) { waiting.delete(id); done({ ok, payload }); }
    else if (prior) prior.resolve(id, ok, payload);
  },
  emit(name, payload) { events.push({ name, payload }); if (prior) prior.emit(name, payload); },
};
const ask = (name, args) => new Promise((done) => {
  const id = "probe:" + name;
  waiting.set(id, done);
  window.webkit.messageHandlers.qorvane.postMessage(JSON.stringify({ id, name, args }));
});
const settle = () => new Promise((done) => setTimeout(done, 1000));
try {
  const loaded = {
    href: location.href,
    title: document.title,
    elements: document.body ? document.body.getElementsByTagName("*").length : 0,
  };
  const version = await ask("GetAppVersion", []);
  const unknown = await ask("NoSuchOperation", []);
  await ask("__probe_emit", []);
  // A frame of another origin must not reach the host.
  let foreign = "ignored";
  waiting.set("probe:foreign", () => { foreign = "answered"; });
  const frame = document.createElement("iframe");
  frame.src = "data:text/html,<script>window.webkit.messageHandlers.qorvane.postMessage(" +
    "JSON.stringify({id:'probe:foreign',name:'GetAppVersion',args:[]}))</script>";
  document.body.appendChild(frame);
  // A link that leaves the page goes to the browser; a script that wanders
  // off by itself (here from a frame of the page, outside any user gesture)
  // goes nowhere.
  const link = document.createElement("a");
  link.href = "https://example.invalid/opened";
  document.body.appendChild(link);
  link.click();
  const wanderer = document.createElement("iframe");
  wanderer.srcdoc = "<script>top.location.href = 'https://example.invalid/wandered'</script>";
  document.body.appendChild(wanderer);
  await settle();
  waiting.delete("probe:foreign");
  for (const added of [frame, link, wanderer]) added.remove();
  // With a tab named, click it once the main view shows and report the
  // screen that opened.
  const until = async (find, tries = 300) => {
    for (let i = 0; i < tries; i++) {
      const found = find();
      if (found) return found;
      await new Promise((done) => setTimeout(done, 100));
    }
    return null;
  };
  // Each named tab (comma-separated) is clicked in turn once the main view
  // shows; the screen that opened is reported, and the state its usage
  // chart settled in when it has one.
  const tabs = [];
  for (const name of probeTab.split(",").map((t) => t.trim()).filter(Boolean)) {
    const button = await until(() =>
      [...document.querySelectorAll(".tab-bar button")].find((b) => b.textContent.trim() === name));
    const titleOf = () => document.querySelector("main .screen-title");
    const before = titleOf();
    if (button) button.click();
    const title = button ? await until(() => (titleOf() !== before ? titleOf() : null)) : null;
    const chartState = () => document.querySelector("main [data-chart-status]")?.dataset.chartStatus ?? null;
    const chart = (await until(() => {
      const state = chartState();
      return state === null || state === "ready" || state === "failed" ? { state } : null;
    }, 150))?.state ?? chartState();
    // Whether the chart's canvas holds any drawn pixel.
    const painted = async () => {
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 200)));
      const canvas = document.querySelector("main [data-chart-status] canvas");
      if (!canvas || !canvas.width || !canvas.height) return false;
      const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) return true;
      return false;
    };
    tabs.push({ clicked: Boolean(button), title: title ? title.textContent : "",
      ...(chart !== null ? { chart, chartPainted: await painted() } : {}) });
  }
  // With a button named, click the first one of the screen, and report the
  // dialog it opened and whether Esc closed it.
  let dialog = null;
  if (probeClick) {
    const button = await until(() =>
      [...document.querySelectorAll("main button")].find((b) => b.textContent.trim() === probeClick && !b.disabled));
    // Focused first, as a user's click would, so the dialog can give the
    // focus back to it.
    if (button) { button.focus(); button.click(); }
    const shown = button ? await until(() => document.querySelector("[role=dialog]"), 50) : null;
    if (shown) {
      const text = (shown.querySelector(".confirm-text") ?? shown).textContent.trim();
      const buttons = [...shown.querySelectorAll("button")].map((b) => b.textContent.trim());
      const focusInside = shown.contains(document.activeElement);
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      const closed = Boolean(await until(() => !document.querySelector("[role=dialog]"), 30));
      dialog = { text, buttons, focusInside, closedByEsc: closed, focusBack: document.activeElement === button };
    } else {
      dialog = { clicked: Boolean(button), text: "" };
    }
  }
  const tab = tabs.length > 0 ? tabs[tabs.length - 1] : null;
  return JSON.stringify({ ...loaded, version, unknown, events, foreign, hrefAfter: location.href, tab, tabs, dialog,
    pageTitle: document.title });
} finally {
  window.__qorvane = prior;
}
)JS";

void WindowShell::startProbe() {
  if (probeStarted_ || view_ == nullptr) return;
  probeStarted_ = true;
  g_timeout_add_seconds(60, [](gpointer self) -> gboolean {
    static_cast<WindowShell*>(self)->finishProbe(R"({"error":"the page did not answer in time"})");
    return G_SOURCE_REMOVE;
  }, this);
  // QV_WINDOW_PROBE_TAB names tabs of the main view for the probe to open
  // (separated by ","), QV_WINDOW_PROBE_CLICK a button to click afterwards.
  const char* tab = std::getenv("QV_WINDOW_PROBE_TAB");
  const char* click = std::getenv("QV_WINDOW_PROBE_CLICK");
  const std::string script = "const probeTab = " + encodeJSON(Json(tab != nullptr ? tab : "")) + ";\n" +
                             "const probeClick = " + encodeJSON(Json(click != nullptr ? click : "")) + ";\n" +
                             kProbeScript;
  webkit_web_view_call_async_javascript_function(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        std::string report;
        if (value != nullptr && jsc_value_is_string(value)) {
          gchar* text = jsc_value_to_string(value);
          report = text;
          g_free(text);
        } else {
          Json failure{{"error", error != nullptr ? error->message : "the probe returned no text"}};
          report = encodeJSON(failure);
        }
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        static_cast<WindowShell*>(self)->finishProbe(report);
      },
      this);
}

void WindowShell::finishProbe(std::string pageReport) {
  if (probeFinished_ || window_ == nullptr) return;
  probeFinished_ = true;
  probeLine_["page"] = parseJSON(pageReport).value_or(Json(pageReport));
  // The title as the display server holds it for the real window.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(gtk_widget_get_window(window_), gdk_atom_intern_static_string("_NET_WM_NAME"),
                       gdk_atom_intern_static_string("UTF8_STRING"), 0, 4096, FALSE, &type, &format, &length,
                       &data)) {
    probeLine_["window_title"] = std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(length));
    g_free(data);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  probeLine_["width"] = width;
  probeLine_["height"] = height;
  // Painting reaches the screen a little after the page is ready: look at
  // the window as the display server shows it until the page appears there.
  g_timeout_add(100, [](gpointer self) -> gboolean {
    return static_cast<WindowShell*>(self)->checkProbePaint() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }, this);
}

// Returns whether to look again.
bool WindowShell::checkProbePaint() {
  if (window_ == nullptr) return false;
  GdkWindow* window = gtk_widget_get_window(window_);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                               gdk_window_get_height(window));
  // A window that shows only one colour shows no page.
  bool painted = false;
  if (shot != nullptr) {
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    for (int y = 0; y < gdk_pixbuf_get_height(shot) && !painted; ++y) {
      for (int x = 0; x < gdk_pixbuf_get_width(shot) && !painted; ++x) {
        painted = std::memcmp(pixels + y * stride + x * channels, pixels, static_cast<std::size_t>(channels)) != 0;
      }
    }
  }
  if (!painted && ++probePaintChecks_ < 50) {
    if (shot != nullptr) g_object_unref(shot);
    return true;
  }
  probeLine_["painted"] = painted;
  const char* snapshot = std::getenv("QV_WINDOW_PROBE_SNAPSHOT");
  if (shot != nullptr && snapshot != nullptr && *snapshot != '\0') gdk_pixbuf_save(shot, snapshot, "png", nullptr, nullptr);
  if (shot != nullptr) g_object_unref(shot);
  std::printf("%s\n", encodeJSON(probeLine_).c_str());
  std::fflush(stdout);
  quit();
  return false;
}
#endif

}  // namespace

Status runWindowShell(Platform& platform, const WindowOptions& options, const WindowHost& host) {
  // Bound operations may still hold the shell after the window closes, until
  // the process ends, so it is never freed.
  auto* shell = new WindowShell(platform, options, host);
  return shell->run();
}

}  // namespace qv
