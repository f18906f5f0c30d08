// The app's process shell, in start-up order: the maintenance flags (answered before any
// user interface exists, so they work without a display), the one-copy guard (before any
// window; the copy that goes on holds the lock of the running copy for its life), the window
// and the tray, and once launching has finished the install check, the watch for later
// copies, the answering of their requests, the quit signals and the model's start-up. Every
// way of quitting (the menus, a request from another copy, SIGTERM, SIGINT, SIGHUP, the
// session ending) goes through one path that stops the daemon before the app exits, and so
// do the exits that skip the event loop's end (the display going, an uncaught exception).
// Closing the window keeps the app and its daemon running. Main thread.
#ifndef DESKTOP_VIEWS_APP_ENTRY_H_
#define DESKTOP_VIEWS_APP_ENTRY_H_

namespace vk {

class AppEntry {
 public:
  // The program's arguments, as main received them; they outlive the entry.
  AppEntry(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}

  // Runs the app to its end; the process's exit status.
  int run();

 private:
  int& m_argc;
  char** m_argv;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_APP_ENTRY_H_
