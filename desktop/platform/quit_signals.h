// SIGTERM, SIGINT and SIGHUP turned into the app's ordinary quit: a handler writes the
// signal's number into a self-pipe that a socket notifier reads on the main thread, where
// `quitRequested` is emitted. At most one instance at a time; create and destroy it on the
// main thread. The signals may arrive on any thread.
//
// Nothing here blocks a signal or leaves a descriptor open across exec, so a child started
// by the app gets the default dispositions of these three (handlers do not survive exec)
// and an unblocked mask. SIGPIPE ignored by `ignoreSigpipe` does survive exec: the code
// that starts the daemon must put it back to the default in the child.
#ifndef DESKTOP_PLATFORM_QUIT_SIGNALS_H_
#define DESKTOP_PLATFORM_QUIT_SIGNALS_H_

#include <QObject>

#include "desktop/platform/fd.h"

class QSocketNotifier;

namespace vk {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the three handlers. Aborts when another instance is alive (a programming
  // error); when no pipe can be made, installs nothing and the signals keep their defaults.
  explicit QuitSignals(QObject* parent = nullptr);
  // Puts the three signals back to their default dispositions, after any handler still
  // running on another thread has finished with the pipe.
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 Q_SIGNALS:
  // Once per signal received, with its number (a flood that fills the pipe is cut short).
  void quitRequested(int signal);

 private:
  void drain();

  Fd m_readFd;
  Fd m_writeFd;
  QSocketNotifier* m_notifier = nullptr;
};

// Writes to a closed pipe or socket fail with EPIPE instead of ending the process.
void ignoreSigpipe();

}  // namespace vk

#endif  // DESKTOP_PLATFORM_QUIT_SIGNALS_H_
