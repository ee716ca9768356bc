// Window mode: one GTK window "main" holding a WebKitGTK view of the embedded front end.
//
// The page comes from an asset-only server on 127.0.0.1 (the serve-mode server without its
// command channel) at the fixed port of the options: WebKitGTK gives a custom URI scheme's
// origin no web storage at all, while an http origin on a fixed port keeps it across restarts.
// Commands arrive through the script message handler "quillon" that the injected page script
// posts to; replies and events go back by evaluating a call into that script, always on the GTK
// main thread. The view refuses navigation away from its own origin, new windows and drops, and
// offers no inspector or context menu.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/shell/shell_internal.h"

namespace quillon::shell::internal {
namespace {

// The page side of the channel, injected into the top frame before any page script runs: the
// `__QUILLON_IPC__` transport that ui/lib/invoke.ts uses, and the link handler that hands
// outward links to the system's default handler.
constexpr const char* kPageScript = R"js((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillon;
  if (!handler || window.__QUILLON_IPC__) return;
  const page = Math.random().toString(36).slice(2);
  let next = 0;
  const pending = new Map();
  const listeners = new Map();
  const ipc = {
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = page + ":" + (++next);
        pending.set(id, { resolve, reject });
        handler.postMessage(JSON.stringify({ id, name: String(name), payload: args == null ? {} : args }));
      });
    },
    listen(event, callback) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(callback);
      return Promise.resolve(() => set.delete(callback));
    },
    _settle(id, ok, value) {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      ok ? entry.resolve(value) : entry.reject(value);
    },
    _emit(event, payload) {
      const set = listeners.get(event);
      if (set) for (const callback of [...set]) callback(payload);
    },
  };
  Object.defineProperty(window, "__QUILLON_IPC__", { value: Object.freeze(ipc) });
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(anchor.href); } catch { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    ipc.invoke("plugin:opener|open_url", { url: url.href }).catch(() => undefined);
  });
})();)js";

struct WindowState {
  const Context* context = nullptr;
  Callbacks* callbacks = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // null once the window is gone
  std::string origin;             // "http://127.0.0.1:PORT"
  int exit_code = 0;
};

WindowState& state() {
  static WindowState current;
  return current;
}

bool own_origin(const char* uri) {
  const std::string prefix = state().origin + "/";
  return uri != nullptr && std::string_view(uri).rfind(prefix, 0) == 0;
}

// Runs `script` in the page on the main thread, whichever thread asks.
void run_in_page(std::string script) {
  auto* held = new std::string(std::move(script));
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::string> script(static_cast<std::string*>(data));
        if (state().view != nullptr) {
          webkit_web_view_evaluate_javascript(state().view, script->c_str(),
                                              static_cast<gssize>(script->size()), nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      held);
}

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  if (state().view == nullptr) return;
  // Only our own page may command the core; any other page is answered with the refusal.
  const bool own_page = own_origin(webkit_web_view_get_uri(state().view));
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* raw = jsc_value_to_string(value);
  std::optional<PageMessage> message = read_page_message(raw);
  g_free(raw);
  if (!message) return;
  const std::string id = json_string(message->id);
  const std::string& name = message->name;
  const std::string& payload = message->payload;
  auto sent = std::make_shared<std::atomic<bool>>(false);
  Reply reply = [id, sent](bool ok, std::string json_text) {
    if (sent->exchange(true)) return;
    if (json_text.empty()) json_text = "null";
    run_in_page("window.__QUILLON_IPC__&&window.__QUILLON_IPC__._settle(" + id + "," +
                (ok ? "true," : "false,") + json_text + ");");
  };
  if (message->error) return reply(false, json_string(*message->error));
  route_command(*state().callbacks, state().context->window_label, own_page, name, payload, reply);
}

// The page saves built files through links to its own blob: URLs or to data: URLs; those never
// navigate the view, they become downloads.
bool saves_as_download(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  return text.rfind("data:", 0) == 0 || text.rfind("blob:" + state().origin + "/", 0) == 0;
}

struct PendingDownload {
  WebKitDownload* download;  // one reference held until the answer is applied
  DialogAnswer answer = std::optional<std::string>();
};

gboolean apply_download_answer(gpointer data) {
  std::unique_ptr<PendingDownload> pending(static_cast<PendingDownload*>(data));
  const DialogAnswer& answer = pending->answer;
  if (answer.ok() && answer.value()) {
    if (gchar* uri = g_filename_to_uri(answer.value()->c_str(), nullptr, nullptr)) {
      webkit_download_set_allow_overwrite(pending->download, TRUE);  // the chooser confirmed it
      webkit_download_set_destination(pending->download, uri);
      g_free(uri);
    } else {
      webkit_download_cancel(pending->download);
    }
  } else {
    webkit_download_cancel(pending->download);
  }
  g_object_unref(pending->download);
  return G_SOURCE_REMOVE;
}

// A download goes where the user's answer to the save dialog says; a cancel or a failed dialog
// cancels it. The dialog is asked from a thread of its own, since it waits for the main loop.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  auto* pending = new PendingDownload{WEBKIT_DOWNLOAD(g_object_ref(download))};
  std::thread([pending, folder = std::string(folder ? folder : g_get_home_dir()),
               name = std::string(suggested ? suggested : "download")]() {
    pending->answer = save_file_dialog(folder, name);
    g_idle_add(apply_download_answer, pending);
  }).detach();
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (saves_as_download(uri)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // A srcdoc frame (the sanitised page preview) carries its document inline.
    if (!own_origin(uri) && !(uri != nullptr && std::string_view(uri) == "about:srcdoc")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  if (state().callbacks->close_request) state().callbacks->close_request();
  return FALSE;  // the close goes ahead
}

void on_destroy(GtkWidget*, gpointer) {
  state().view = nullptr;
  gtk_main_quit();
}

Result<WebKitWebContext*> make_web_context(const Context& context) {
  Result<std::string> data_dir = app_data_dir(context.identifier);
  if (!data_dir.ok()) return fail(data_dir.error());
  const std::string base = data_dir.value() + "/webview";
  if (g_mkdir_with_parents(base.c_str(), 0700) != 0) {
    return fail("cannot create the web view's data folder " + base);
  }
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                      "base-cache-directory", (base + "/cache").c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
  return web_context;
}

WebKitWebView* make_view(WebKitWebContext* web_context) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::quillon", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "quillon");

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  gtk_drag_dest_unset(GTK_WIDGET(view));
  return view;
}

GtkWidget* make_window(const Context& context) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), context.window_title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), context.width, context.height);
  gtk_window_set_resizable(GTK_WINDOW(window), context.resizable ? TRUE : FALSE);
  if (context.min_width > 0 || context.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = context.min_width;
    hints.min_height = context.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (context.icon_size > 0 &&
      context.icon_rgba.size() == std::size_t(context.icon_size) * context.icon_size * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE,
                                               8, context.icon_size, context.icon_size,
                                               context.icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  return window;
}

// Runs once the loop is ready and the window with its view exists; the page loads only after
// the hook succeeded, so no command can come before it.
gboolean start_page(gpointer) {
  Callbacks& callbacks = *state().callbacks;
  if (callbacks.setup) {
    Result<void> setup = callbacks.setup();
    if (!setup.ok()) {
      std::cerr << kSetupFailurePrefix << setup.error() << std::endl;
      state().exit_code = 101;
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
  }
  webkit_web_view_load_uri(state().view, (state().origin + "/index.html").c_str());
  return G_SOURCE_REMOVE;
}

}  // namespace

bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  return gtk_init_check(nullptr, nullptr) == TRUE;
}

int run_window(const Context& context, Callbacks& callbacks, const Options& options) {
  if (gtk_init_check(nullptr, nullptr) != TRUE) {
    std::cerr << kRunFailurePrefix << "cannot open a display for the window" << std::endl;
    return 101;
  }
  WindowState& current = state();
  current.context = &context;
  current.callbacks = &callbacks;
  Result<WebKitWebContext*> web_context = make_web_context(context);
  if (!web_context.ok()) {
    std::cerr << kRunFailurePrefix << web_context.error() << std::endl;
    return 101;
  }
  Result<std::uint16_t> port = start_asset_server(context, options);
  if (!port.ok()) {
    std::cerr << kRunFailurePrefix << port.error() << std::endl;
    return 101;
  }
  current.origin = "http://127.0.0.1:" + std::to_string(port.value());
  current.window = make_window(context);
  current.view = make_view(web_context.value());
  gtk_container_add(GTK_CONTAINER(current.window), GTK_WIDGET(current.view));
  gtk_widget_show_all(current.window);

  set_event_sink([](std::string name, std::string payload) {
    if (payload.empty()) payload = "null";
    run_in_page("window.__QUILLON_IPC__&&window.__QUILLON_IPC__._emit(" + json_string(name) + "," +
                payload + ");");
  });
  set_dialog_provider(gtk_dialog_provider());
  g_idle_add(start_page, nullptr);
  gtk_main();
  return current.exit_code;
}

}  // namespace quillon::shell::internal
