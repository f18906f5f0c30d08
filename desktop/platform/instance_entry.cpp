#include "desktop/platform/instance_entry.h"

#include <dirent.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "desktop/platform/files.h"
#include "desktop/platform/process_table.h"

namespace vk {
namespace {

// An entry is three small values; anything larger was not written by a copy of the app.
constexpr std::size_t kEntryCap = 8 * 1024;
constexpr std::size_t kRootCap = 4096;

// A write of an entry that never finished leaves `<name>.tmp-<random>` (writeFileAtomic):
// after the identifier, "json.tmp-" for the entry, "<pid>.json.tmp-" for an earlier one.
constexpr std::string_view kEntryTemp = "json.tmp-";
constexpr std::string_view kOldEntryTemp = ".json.tmp-";

std::optional<pid_t> parsePid(std::string_view text) {
  if (text.empty() || text.front() == '0') return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Never blocks and never follows a link: a FIFO, a device, a folder or a link at an entry's
// name is no entry, nor is a file of another user.
FileRead readEntry(const std::string& path) {
  return readFileCapped(path, kEntryCap, Links::refuse, Owner::thisUser);
}

}  // namespace

std::optional<Instance> parseInstanceEntry(std::string_view bytes) {
  const nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  const auto pid = doc.find("pid");
  const auto root = doc.find("root");
  if (pid == doc.end() || !pid->is_number_integer() || pid->get<long long>() <= 0 ||
      pid->get<long long>() > std::numeric_limits<pid_t>::max()) {
    return std::nullopt;
  }
  if (root == doc.end() || !root->is_string() ||
      root->get_ref<const std::string&>().size() > kRootCap) {
    return std::nullopt;
  }
  Instance copy{static_cast<pid_t>(pid->get<long long>()), std::nullopt, root->get<std::string>()};
  if (const auto start = doc.find("start"); start != doc.end()) {
    if (!start->is_number_unsigned()) return std::nullopt;
    copy.launched = start->get<std::uint64_t>();
  }
  return copy;
}

std::string instanceEntryText(const Instance& copy) {
  nlohmann::json entry = {{"pid", copy.pid}, {"root", copy.bundlePath}};
  if (copy.launched) entry["start"] = *copy.launched;
  return entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

InstanceLeftover instanceLeftover(std::string_view name, std::string_view bundleId) {
  using Kind = InstanceLeftover::Kind;
  const std::string prefix = std::string(bundleId) + ".";
  if (!name.starts_with(prefix)) {
    // An earlier version's socket, `<pid>.sock`, of whichever bundle identifier.
    if (!name.ends_with(".sock")) return {};
    const auto pid = parsePid(name.substr(0, name.size() - 5));
    return pid ? InstanceLeftover{Kind::ofCopy, *pid} : InstanceLeftover{};
  }
  const std::string_view rest = name.substr(prefix.size());
  // Only the lock's holder writes the entry and listens on the socket: what is there now
  // was left by a copy that has ended.
  if (rest == "json" || rest == "sock" || rest.starts_with(kEntryTemp)) return {Kind::ours};
  // An earlier version's entry, `<id>.<pid>.json`, or an unfinished write of one.
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return {};
  const auto pid = parsePid(rest.substr(0, dot));
  if (!pid) return {};
  const std::string_view kind = rest.substr(dot);
  if (kind.starts_with(kOldEntryTemp)) return {Kind::ofCopy, *pid};
  if (kind != ".json") return {};
  return {Kind::oldEntry, *pid};
}

bool isRunningCopy(const Instance& copy, const ProcessTable& processes) {
  const std::optional<ProcessInfo> info = processes.lookup(copy.pid);
  if (!info || info->zombie) return false;
  // The same pid with another start time is another process that got the number later.
  return !copy.launched || *copy.launched == info->startTicks;
}

std::optional<Instance> runningCopyIn(const std::string& path, const ProcessTable& processes) {
  const FileRead file = readEntry(path);
  if (!file.bytes) return std::nullopt;
  std::optional<Instance> copy = parseInstanceEntry(*file.bytes);
  if (!copy || !isRunningCopy(*copy, processes)) return std::nullopt;
  return copy;
}

bool writeInstanceEntry(const std::string& path, const Instance& self) {
  return writeFileAtomic(path, instanceEntryText(self));
}

void clearInstanceLeftovers(const std::string& folder, const std::string& bundleId,
                            const ProcessTable& processes) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const auto gone = [&](pid_t pid) {
    const std::optional<ProcessInfo> info = processes.lookup(pid);
    return !info || info->zombie;
  };
  // Every name is looked at: what is not of this app's making is left alone.
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    const std::string path = folder + "/" + std::string(name);
    const InstanceLeftover leftover = instanceLeftover(name, bundleId);
    switch (leftover.kind) {
      case InstanceLeftover::Kind::notOurs:
        break;
      case InstanceLeftover::Kind::ours:
        removeAnyAt(path);
        break;
      case InstanceLeftover::Kind::ofCopy:
        if (gone(leftover.pid)) removeAnyAt(path);
        break;
      case InstanceLeftover::Kind::oldEntry: {
        const FileRead file = readEntry(path);
        if (!file.bytes) {
          removeAnyAt(path);
          break;
        }
        const std::optional<Instance> copy = parseInstanceEntry(*file.bytes);
        if (!copy || copy->pid != leftover.pid || !isRunningCopy(*copy, processes)) {
          removeFileIfSame(path, file.identity);
        }
        break;
      }
    }
  }
  ::closedir(dir);
}

}  // namespace vk
