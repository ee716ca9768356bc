// Window-mode smoke test, run under xvfb-run: starts the shell's window twice on one data
// folder and checks, through the real WebKitGTK view, the title, the size and minimum size, the
// command bridge (the page's first command reaches the dispatcher and the page shows the reply),
// the link handler and its https-only scope, refused navigation, and that web storage survives a
// restart. The second run saves a screenshot of the window to the path given.
//
//   window_smoke <screenshot.png>          orchestrates the two runs
//   window_smoke --phase write|read <png>  one run (internal)
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "config/packaged.h"
#include "platform/shell/shell.h"

// Declared here for posix_spawn, which passes the environment set up in main on to each child run.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The phase and screenshot path of a child run, set from argv in main before the shell starts.
std::string g_phase;
std::string g_png;
// Counts the commands the dispatch callback answered; probe_window checks it to show that the
// reply came through the dispatcher and not from the page.
int g_commands = 0;

// Prints one "ok" or "FAIL" line, and main decides the result by searching the collected output
// for "FAIL". Flushing each line keeps earlier results in the pipe even if the run later crashes
// or hangs.
void check(bool ok, const std::string& name, const std::string& detail = "") {
  std::printf("%s %s%s%s\n", ok ? "ok" : "FAIL", name.c_str(), detail.empty() ? "" : ": ",
              detail.c_str());
  std::fflush(stdout);
}

// Spins the main loop until `done` holds or `seconds` pass.
bool wait_until(const std::function<bool()>& done, double seconds) {
  // Non-blocking iterations with a 2 ms sleep keep the deadline checked even when no events
  // arrive. Called from inside a main loop callback, it nests the loop. It returns false on
  // timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

// The page's answer to `script` as text ("<error: ...>" when it threw).
std::string eval(WebKitWebView* view, const std::string& script) {
  struct Pending {
    bool done = false;
    std::string value;
  } pending;
  // The result arrives asynchronously on the main loop; the callback fills pending while
  // wait_until spins below.
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        if (value == nullptr) {
          // On failure the value is null and error is set; its message becomes the returned text.
          pending->value = std::string("<error: ") + error->message + ">";
          g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          pending->value = text;
          g_free(text);
          g_object_unref(value);
        }
        pending->done = true;
      },
      &pending);
  // If no answer arrives within 10 s, the returned text is empty.
  wait_until([&] { return pending.done; }, 10);
  return pending.value;
}

void settle(double seconds) {
  // Only runs the main loop for the given time, since the condition never holds.
  wait_until([] { return false; }, seconds);
}

std::string file_text(const std::string& path) {
  // A file that does not exist yet reads as empty, which the waits below rely on.
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void probe_window(GtkWindow* window, WebKitWebView* view) {
  check(std::string(gtk_window_get_title(window)) == "Quillon - AI Powered SEO Automation", "title",
        gtk_window_get_title(window));
  // Whatever the page draws, its transport must carry a command to the core and the reply back.
  wait_until(
      [&] {
        // Waits up to 20 s for the page to finish loading and expose the bridge object before any
        // command is sent.
        return eval(view,
                    "String(document.readyState === 'complete' && !!window.__QUILLON_IPC__)") ==
               "true";
      },
      20);
  // The promise's outcome is stored on window so that later evals can poll it. The dispatcher
  // answers "null", hence the expected "answered:null".
  eval(view,
       "window.__quillonSmoke = 'waiting';"
       "window.__QUILLON_IPC__.invoke('load_selected_project', {})"
       ".then(v => { window.__quillonSmoke = 'answered:' + JSON.stringify(v); },"
       "      e => { window.__quillonSmoke = 'failed:' + e; })");
  const bool answered =
      wait_until([&] { return eval(view, "window.__quillonSmoke") == "answered:null"; }, 20);
  check(answered && g_commands > 0, "page command answered through the bridge",
        eval(view, "String(window.__quillonSmoke)"));
  GdkPixbuf* icon = gtk_window_get_icon(window);
  check(icon != nullptr && gdk_pixbuf_get_width(icon) == 32 && gdk_pixbuf_get_height(icon) == 32 &&
            gdk_pixbuf_get_has_alpha(icon),
        "window icon of 32 x 32 RGBA");
  if (icon != nullptr) {
    const guchar* pixels = gdk_pixbuf_read_pixels(icon);
    // Reads the pixel at column 16, row 29: rows are rowstride bytes apart, and each pixel takes
    // four bytes because the icon has alpha.
    const guchar* square = pixels + 29 * gdk_pixbuf_get_rowstride(icon) + 16 * 4;
    check(square[0] == 7 && square[1] == 19 && square[2] == 15 && square[3] == 255,
          "window icon shows the dark square");
  }
  // A command outside the page's grant must be refused with exactly this message.
  eval(view,
       "window.__quillonAcl = 'waiting';"
       "window.__QUILLON_IPC__.invoke('plugin:process|exit', {})"
       ".then(() => { window.__quillonAcl = 'ran'; }, e => { window.__quillonAcl = e; })");
  wait_until([&] { return eval(view, "window.__quillonAcl") != "waiting"; }, 10);
  check(eval(view, "window.__quillonAcl") == "Command plugin:process|exit not allowed by ACL",
        "a command outside the grant is refused", eval(view, "String(window.__quillonAcl)"));
  eval(view, "document.title = 'Renamed by the page'");
  settle(0.2);
  // The window title must stay fixed whatever the page sets.
  check(std::string(gtk_window_get_title(window)) == "Quillon - AI Powered SEO Automation",
        "title kept when the page renames itself", gtk_window_get_title(window));

  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  check(width == 1440 && height == 920, "initial size",
        std::to_string(width) + "x" + std::to_string(height));
  // Asks for less than the minimum; the window must stay at least 1240 x 900. The size is then
  // restored for the later checks and the screenshot.
  gtk_window_resize(window, 800, 600);
  settle(0.5);
  gtk_window_get_size(window, &width, &height);
  check(width >= 1240 && height >= 900, "minimum size holds",
        std::to_string(width) + "x" + std::to_string(height));
  gtk_window_resize(window, 1440, 920);
  settle(0.5);

  // The file the opener script appends its arguments to, one per line.
  const char* calls = std::getenv("SMOKE_OPENER_CALLS");
  const std::string click =
      "(() => { const a = document.createElement('a'); a.href = HREF; a.target = '_blank';"
      " a.textContent = 'x'; document.body.appendChild(a); a.click(); a.remove(); return "
      "'clicked'; })()";
  // Each href is a JavaScript string literal spliced into the script in place of HREF.
  for (const char* href : {"'http://example.com/plain'", "'mailto:someone@example.com'",
                           "'https://example.com/page?a=1'"}) {
    std::string script = click;
    script.replace(script.find("HREF"), 4, href);
    eval(view, script);
  }
  // Waits for the first call, then a little longer so that a late call from a refused scheme would
  // also show. Only the https URL may be listed.
  const bool opened = wait_until([&] { return !file_text(calls).empty(); }, 5);
  settle(0.3);
  check(opened && file_text(calls) == "https://example.com/page?a=1\n",
        "target=_blank https link opened by the system handler, other schemes not",
        file_text(calls));

  // A link to the page's own blob (or to a data: URL) becomes a download saved where the save
  // dialog (scripted here) says, under the link's file name as proposed name, even when the page
  // revokes the blob at once.
  const char* saved = std::getenv("SMOKE_DOWNLOAD_PATH");
  // The log written by the scripted dialogs; each save request records its proposed name there.
  const char* dialogs = std::getenv("SMOKE_DIALOG_LOG");
  eval(view,
       "(() => { const a = document.createElement('a');"
       " a.href = URL.createObjectURL(new Blob(['<urlset/>'], { type: 'application/xml' }));"
       " a.download = 'sitemap.xml'; document.body.appendChild(a); a.click(); a.remove();"
       " setTimeout(() => URL.revokeObjectURL(a.href), 0);"
       " return 'clicked'; })()");
  const bool downloaded = wait_until([&] { return file_text(saved) == "<urlset/>"; }, 10);
  check(downloaded && file_text(dialogs).find("\"name\":\"sitemap.xml\"") != std::string::npos,
        "blob download saved where the save dialog says", file_text(dialogs));
  // Both downloads are saved to the same path, so this wait looks for the second content.
  eval(view,
       "(() => { const a = document.createElement('a'); a.href = 'data:image/png;base64,UE5H';"
       " a.download = 'rendered-page.png'; document.body.appendChild(a); a.click(); a.remove();"
       " return 'clicked'; })()");
  check(wait_until([&] { return file_text(saved) == "PNG"; }, 10) &&
            file_text(dialogs).find("\"name\":\"rendered-page.png\"") != std::string::npos,
        "data: download saved where the save dialog says", file_text(dialogs));
  // The view's URI must still be on the loopback origin after both downloads.
  check(std::string(webkit_web_view_get_uri(view)).rfind("http://127.0.0.1:", 0) == 0,
        "the downloads left the page where it was", webkit_web_view_get_uri(view));

  // A sandboxed srcdoc frame (the Toolbench's picker preview) loads inside the page.
  eval(view,
       "(() => { const f = document.createElement('iframe'); f.id = 'smoke-frame';"
       " f.setAttribute('sandbox', 'allow-same-origin'); f.srcdoc = '<p>preview</p>';"
       " document.body.appendChild(f); return 'added'; })()");
  const bool framed = wait_until(
      [&] {
        return eval(view,
                    "String(document.getElementById('smoke-frame').contentDocument?.body?."
                    "textContent)") == "preview";
      },
      10);
  check(framed, "a sandboxed srcdoc frame loads",
        eval(view, "String(document.getElementById('smoke-frame').contentDocument?.URL)"));
  // Scripts of the frame cannot run, and in WebKit neither can the page's listeners on its
  // document; the page finds the element under the pointer by asking the frame's document.
  const std::string hit =
      eval(view,
           "(() => { const d = document.getElementById('smoke-frame').contentDocument;"
           " const p = d.querySelector('p').getBoundingClientRect();"
           " return String(d.elementFromPoint(p.left + 2, p.top + 2)?.tagName); })()");
  check(hit == "P", "the element under a point of the frame is found", hit);
  eval(view, "document.getElementById('smoke-frame').remove()");

  // Navigating the main frame elsewhere must be refused, leaving the view on the loopback origin.
  eval(view, "location.href = 'https://example.com/'");
  settle(0.5);
  const std::string uri = webkit_web_view_get_uri(view);
  check(uri.rfind("http://127.0.0.1:", 0) == 0, "navigation to another origin refused", uri);
  check(eval(view, "String(window.open('https://example.com/'))") == "null", "window.open refused");
}

// Scheduled once by setup. Waits up to 10 s for a mapped toplevel window, and the last mapped one
// found wins. Without one, the run exits with status 1, which run_child reports.
gboolean probe(gpointer) {
  GtkWindow* window = nullptr;
  wait_until(
      [&] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it != nullptr; it = it->next) {
          if (gtk_widget_get_mapped(GTK_WIDGET(it->data))) window = GTK_WINDOW(it->data);
        }
        g_list_free(toplevels);
        return window != nullptr;
      },
      10);
  if (window == nullptr) {
    check(false, "window shown");
    std::exit(1);
  }
  // Assumes the web view is the window's direct child.
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  // The write phase runs every window check and stores a value. The read phase, on the same data
  // folder, checks that the value is still there.
  if (g_phase == "write") {
    probe_window(window, view);
    check(eval(view, "localStorage.setItem('quillon-smoke', 'kept'); 'stored'") == "stored",
          "web storage written");
  } else {
    // Waits up to 20 s for a status element reading Connected before the screenshot; the result of
    // this wait is not checked.
    wait_until(
        [&] {
          return eval(view, "document.querySelector('[role=status]')?.textContent") == "Connected";
        },
        20);
    check(eval(view, "localStorage.getItem('quillon-smoke')") == "kept",
          "web storage survives a restart",
          eval(view, "String(localStorage.getItem('quillon-smoke'))"));
    settle(0.5);
    struct Shot {
      bool done = false;
      bool saved = false;
    } shot;
    // Writes the visible region as PNG to g_png. saved stays false if the snapshot or the write
    // fails, and main requires the resulting "ok screenshot saved" line.
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
          auto* shot = static_cast<Shot*>(data);
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
          if (surface != nullptr) {
            shot->saved =
                cairo_surface_write_to_png(surface, g_png.c_str()) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
          }
          shot->done = true;
        },
        &shot);
    wait_until([&] { return shot.done; }, 10);
    check(shot.saved, "screenshot saved", g_png);
  }
  // Closing the window ends the shell's run, so run_phase returns; G_SOURCE_REMOVE keeps the
  // timeout from firing again.
  gtk_window_close(window);
  return G_SOURCE_REMOVE;
}

int run_phase() {
  quillon::shell::Callbacks callbacks;
  // Schedules the probe 50 ms later, so it runs from the shell's main loop.
  callbacks.setup = []() -> quillon::Result<void> {
    g_timeout_add(50, probe, nullptr);
    return quillon::ok_result();
  };
  // Answers only load_selected_project, with the JSON text null; for any other name it returns
  // false without replying.
  callbacks.dispatch = [](const std::string& name, const std::string&,
                          quillon::shell::Reply reply) {
    if (name != "load_selected_project") return false;
    ++g_commands;
    reply(true, "null");
    return true;
  };
  callbacks.close_request = [] { check(true, "close request ran"); };
  quillon::shell::Options options;
  options.mode = quillon::shell::Options::Mode::kWindow;
  return quillon::shell::run(quillon::config::packaged_context(), callbacks, options);
}

// Runs this binary again for one phase with its stdout on a pipe and collects everything printed.
// It appends a FAIL line if the child did not exit normally with status 0, which includes death by
// a signal.
std::string run_child(const char* self, const std::string& phase, const std::string& png) {
  int out[2];
  if (pipe(out) != 0) return "FAIL pipe\n";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child keeps only the write end, as its stdout (fd 1), and not the read end.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("--phase"),
                  const_cast<char*>(phase.c_str()), const_cast<char*>(png.c_str()), nullptr};
  pid_t pid = 0;
  posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end, so read sees end of file once the child exits.
  close(out[1]);
  std::string text;
  char buffer[1024];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  close(out[0]);
  int status = 0;
  // Reaps the child only after draining its output, so a full pipe cannot block it.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += "FAIL " + phase + " run exit status\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // A child run: --phase, the phase name and the screenshot path.
  if (argc == 4 && std::string(argv[1]) == "--phase") {
    g_phase = argv[2];
    g_png = argv[3];
    return run_phase();
  }
  if (argc != 2) {
    std::cerr << "usage: window_smoke <screenshot.png>\n";
    return 2;
  }
  // One fresh folder holds the data folder, the opener script, the opener log, the download and
  // the dialog log; both runs share all of them.
  char pattern[] = "/tmp/quillon-window-smoke-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string calls = dir + "/opener.calls";
  // The opener script appends each of its arguments, one per line, to opener.calls.
  std::ofstream(dir + "/opener.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << calls << "\n";
  fs::permissions(dir + "/opener.sh", fs::perms::owner_all);
  setenv("QUILLON_DATA_DIR", (dir + "/data").c_str(), 1);
  setenv("QUILLON_OPENER", (dir + "/opener.sh").c_str(), 1);
  setenv("SMOKE_OPENER_CALLS", calls.c_str(), 1);
  const std::string download = dir + "/saved-sitemap.xml";
  const std::string dialog_log = dir + "/dialogs.jsonl";
  // JSON for the shell's test dialogs: the save path for the download, a null folder, and the log
  // path.
  const std::string dialog_script =
      "{\"save\":\"" + download + "\",\"folder\":null,\"log\":\"" + dialog_log + "\"}";
  setenv("QUILLON_TEST_DIALOGS", dialog_script.c_str(), 1);
  setenv("SMOKE_DOWNLOAD_PATH", download.c_str(), 1);
  setenv("SMOKE_DIALOG_LOG", dialog_log.c_str(), 1);
  // Both children get the same screenshot path, but only the read run saves a screenshot.
  std::string output = run_child(argv[0], "write", argv[1]);
  // WebKit's storage process of the first run outlives it briefly and keeps its database open.
  sleep(2);
  output += run_child(argv[0], "read", argv[1]);
  std::cout << output;
  // The screenshot path comes from the caller and lies outside this folder, so the screenshot
  // outlives the cleanup.
  fs::remove_all(dir);
  // Fails on any FAIL line, and also when the screenshot line is missing, which catches a read run
  // that stopped early without printing FAIL.
  const bool failed = output.find("FAIL") != std::string::npos ||
                      output.find("ok screenshot saved") == std::string::npos;
  std::cout << (failed ? "window smoke: FAILED\n" : "window smoke: passed\n");
  return failed ? 1 : 0;
}
