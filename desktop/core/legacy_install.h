// What an earlier storage product of the same maker left in the node folder: whether any of
// its files remain and the owner address it recorded, plus the pure readings of its files
// (owner.json, the pid file) and of its daemon's command name. The files and processes
// themselves are looked at by the model's legacy clean-up. Pure, any thread.
#ifndef DESKTOP_CORE_LEGACY_INSTALL_H_
#define DESKTOP_CORE_LEGACY_INSTALL_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

struct LegacyInstall {
  // At least one leftover of the earlier install is in the node folder.
  bool present = false;
  // The previous owner's wallet address, when owner.json holds a well-formed one.
  std::optional<std::string> ownerAddress;
  friend bool operator==(const LegacyInstall&, const LegacyInstall&) = default;

  // The earlier install's names in the node folder, in the order they are looked for.
  static constexpr std::array<std::string_view, 5> kLeftovers = {
      "owner.json", "status.json", "velmo-storage.pid", "data", "discovery"};
  static constexpr std::string_view kOwnerFile = "owner.json";
  static constexpr std::string_view kPidFile = "velmo-storage.pid";

  // owner.json's "owner_wallet" when the file is a JSON object and that member is text of
  // the form "0x" and 40 hex digits (either case); otherwise none.
  static std::optional<std::string> ownerAddressIn(std::string_view ownerJson);
  // The pid file's text as a pid: none when it is blank after trimming; 0 when the rest is
  // not a decimal 32-bit integer with an optional sign.
  static std::optional<std::int32_t> pidIn(std::string_view pidFile);
  // The earlier daemon's command name: exactly "velmo-storage" or a path ending in
  // "/velmo-storage".
  static bool isLegacyDaemon(std::string_view command);
};

}  // namespace vk

#endif  // DESKTOP_CORE_LEGACY_INSTALL_H_
