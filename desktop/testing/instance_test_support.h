// For the tests of the instance registry, its entry and its socket: the event loop run until
// a condition holds, requests made from a thread of their own while the test thread serves
// them (as another copy makes them), and what ended copies and squatters leave in the
// registry's folder. Test thread only.
#ifndef DESKTOP_TESTING_INSTANCE_TEST_SUPPORT_H_
#define DESKTOP_TESTING_INSTANCE_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>

#include "desktop/platform/instance_socket.h"
#include "desktop/platform/process_table.h"
#include "desktop/testing/wait_until.h"

namespace vk {

inline void PrintTo(Delivery d, std::ostream* os) {
  *os << (d == Delivery::acknowledged ? "acknowledged"
          : d == Delivery::unanswered ? "unanswered"
                                      : "unreachable");
}

// Runs `work` on a thread of its own while this thread serves the copies. A plain thread
// and an atomic flag, whose order ThreadSanitizer sees (it cannot see into Qt's own locks).
inline void whileServing(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done.store(true);
  });
  EXPECT_TRUE(waitUntil([&] { return done.load(); }, std::chrono::seconds(30)));
  worker.join();
}

// Delivers a request from another thread, as another copy would.
inline Delivery deliver(const std::string& socketPath, InstanceRequest request) {
  Delivery delivery = Delivery::unreachable;
  whileServing([&] {
    delivery = sendInstanceRequest(socketPath, request, std::chrono::milliseconds(3000));
  });
  return delivery;
}

inline void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

inline std::string entryText(pid_t pid, std::uint64_t start, const std::string& root) {
  return nlohmann::json{{"pid", pid}, {"start", start}, {"root", root}}.dump();
}

inline ProcessInfo process(pid_t pid, std::uint64_t start, bool zombie = false) {
  ProcessInfo info;
  info.pid = pid;
  info.parent = 1;
  info.startTicks = start;
  info.zombie = zombie;
  return info;
}

// What can stand at a file's name instead of the file.
enum class Squatter { fifo, folder, link };
inline const char* nameOf(Squatter s) {
  return s == Squatter::fifo ? "a FIFO" : s == Squatter::folder ? "a folder" : "a link";
}
inline void squat(const std::string& path, Squatter s, const std::string& linkTarget) {
  switch (s) {
    case Squatter::fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case Squatter::folder:
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
      break;
    case Squatter::link:
      ASSERT_EQ(::symlink(linkTarget.c_str(), path.c_str()), 0) << path;
      break;
  }
}

inline void removeAll(const std::string& path) { std::filesystem::remove_all(path); }

}  // namespace vk

#endif  // DESKTOP_TESTING_INSTANCE_TEST_SUPPORT_H_
