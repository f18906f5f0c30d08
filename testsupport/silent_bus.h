// A session bus that does not answer, for tests: a unix socket server on a thread of its own
// that accepts every connection and then, as it was made to, never says a word, answers the
// authentication only (and never the Hello that follows), answers the authentication and
// the Hello (its reply with the connection's name, and the signal that the name is the
// connection's) and then no call, or refuses the authentication. Made and destroyed on one
// test thread.
#ifndef TESTSUPPORT_SILENT_BUS_H_
#define TESTSUPPORT_SILENT_BUS_H_

#include <string>
#include <thread>

namespace testsupport {

class SilentBus {
 public:
  enum class Answer { kNothing, kAuthenticationOnly, kHelloOnly, kRefusal };

  // Listens at the socket `name`: a path, or with `abstract` a name in the abstract
  // namespace. ok() tells whether it does.
  SilentBus(std::string name, Answer answer, bool abstract = false);
  // Stops listening and closes every connection.
  ~SilentBus();
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  // Its D-Bus address: "unix:path=…" or "unix:abstract=…".
  std::string Address() const;

 private:
  struct Client {
    int fd;
    std::string got;
    bool begun = false;    // past the authentication
    bool greeted = false;  // has had all it is ever told
  };
  void Serve();
  // What the bus says to what `c` has sent so far.
  std::string Respond(Client* c) const;

  std::string name_;
  Answer answer_;
  bool abstract_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace testsupport

#endif  // TESTSUPPORT_SILENT_BUS_H_
