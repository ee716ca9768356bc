// Window mode's native dialogs: GtkFileChooserNative (the desktop portal's chooser where GTK uses
// one, else GTK's own), shown without blocking the GTK main loop. The asking thread waits for the
// answer; the chooser lives on the main thread only, so GTK is never touched from another.
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cassert>
#include <future>
#include <memory>

#include "platform/shell/shell_internal.h"

namespace quillon::shell::internal {
namespace {

// One dialog on its way: built by the asking thread, owned by the main thread from then on.
struct Request {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SAVE;
  std::optional<std::string> folder;
  std::string proposed_name;  // save only
  std::promise<DialogAnswer> answer;
};

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    request->answer.set_value(std::optional<std::string>());
  } else if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
    request->answer.set_value(std::optional<std::string>(std::string(file)));
    g_free(file);
  } else {
    request->answer.set_value(fail("The chosen place is not on this computer"));
  }
  g_object_unref(dialog);
}

gboolean show_on_main_thread(gpointer data) {
  auto* request = static_cast<Request*>(data);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, nullptr, request->action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // A starting folder that is not there would open the chooser on an error; the system's
  // default is the better start then.
  if (request->folder && is_directory(*request->folder)) {
    gtk_file_chooser_set_current_folder(chooser, request->folder->c_str());
  }
  if (request->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request->proposed_name.c_str());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

DialogAnswer ask(std::unique_ptr<Request> request) {
  // On the main thread the wait below would stop the loop that has to answer.
  assert(!g_main_context_is_owner(g_main_context_default()));
  std::future<DialogAnswer> answer = request->answer.get_future();
  g_idle_add(show_on_main_thread, request.release());
  return answer.get();
}

class GtkDialogs : public DialogProvider {
 public:
  DialogAnswer save_file(const std::string& folder, const std::string& proposed_name) override {
    auto request = std::make_unique<Request>();
    request->action = GTK_FILE_CHOOSER_ACTION_SAVE;
    request->folder = folder;
    request->proposed_name = proposed_name;
    return ask(std::move(request));
  }
  DialogAnswer choose_folder(const std::optional<std::string>& folder) override {
    auto request = std::make_unique<Request>();
    request->action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    request->folder = folder;
    return ask(std::move(request));
  }
};

}  // namespace

std::shared_ptr<DialogProvider> gtk_dialog_provider() { return std::make_shared<GtkDialogs>(); }

}  // namespace quillon::shell::internal
