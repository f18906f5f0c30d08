// The running copy's entry in the instance registry's folder, `<id>.json`: its pid, process
// start time and install root, written by the lock's holder and read by the copies started
// after it; and the sweep of what ended copies left beside it, under this version's names and
// earlier versions' (`<id>.<pid>.json`, `<pid>.sock`). Any thread: they keep no state (the
// process table is read, never changed).
#ifndef DESKTOP_PLATFORM_INSTANCE_ENTRY_H_
#define DESKTOP_PLATFORM_INSTANCE_ENTRY_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/launch_guard.h"

namespace vk {

class ProcessTable;

// The copy an entry's bytes name; none when they are no entry.
std::optional<Instance> parseInstanceEntry(std::string_view bytes);
// The bytes of the entry that names `copy`.
std::string instanceEntryText(const Instance& copy);

// What a name in the registry's folder is to the sweep of what ended copies of `bundleId`
// left there.
struct InstanceLeftover {
  enum class Kind {
    notOurs,   // not of this app's making: it stays
    ours,      // this version's entry, socket or unfinished entry write
    ofCopy,    // an earlier version's socket or unfinished entry write, of the copy `pid`
    oldEntry,  // an earlier version's entry, which should name the copy `pid`
  };
  Kind kind = Kind::notOurs;
  pid_t pid = 0;  // of ofCopy and oldEntry
  friend bool operator==(const InstanceLeftover&, const InstanceLeftover&) = default;
};
InstanceLeftover instanceLeftover(std::string_view name, std::string_view bundleId);

// Whether `copy` is a running process: the same process, not merely the same pid.
bool isRunningCopy(const Instance& copy, const ProcessTable& processes);
// The copy the entry at `path` names while it runs; none when there is no entry (nothing
// but a regular file of this user is one, and none blocks the read), its bytes are no entry
// or its copy has ended.
std::optional<Instance> runningCopyIn(const std::string& path, const ProcessTable& processes);
// Replaces the entry at `path` with this copy's; false when it could not be written.
bool writeInstanceEntry(const std::string& path, const Instance& self);
// Clears `folder` of what ended copies of `bundleId` left: for the lock's holder, who alone
// writes the entry and listens on the socket, so that whatever stands at their names was
// left by a copy that has ended. What is not of this app's making, and earlier versions'
// entries and sockets of copies that still run, stay.
void clearInstanceLeftovers(const std::string& folder, const std::string& bundleId,
                            const ProcessTable& processes);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_INSTANCE_ENTRY_H_
