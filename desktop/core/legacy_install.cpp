/*
 * Reads what an earlier install left behind: the owner address in owner.json, the pid in its pid
 * file, and whether a command name belongs to its daemon. Malformed input becomes none, 0 or
 * false, never a partial value.
 */
#include "desktop/core/legacy_install.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "desktop/core/pid_text.h"

namespace vk {
namespace {

bool isBlank(char c) {
  // The ASCII white-space set, tested directly so that no locale is involved.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isWalletAddress(const std::string& text) {
  // Two prefix characters plus 40 hex digits make 42. Only a lower-case x is accepted, while the
  // digits may be in either case.
  return text.size() == 42 && text.compare(0, 2, "0x") == 0 &&
         std::all_of(text.begin() + 2, text.end(), isHex);
}

}  // namespace

std::optional<std::string> LegacyInstall::ownerAddressIn(std::string_view ownerJson) {
  // With exceptions off, malformed or truncated JSON yields a discarded value, which is not an
  // object, so the result is none.
  const auto document = nlohmann::json::parse(ownerJson, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  const auto it = document.find("owner_wallet");
  if (it == document.end() || !it->is_string()) return std::nullopt;
  const auto& address = it->get_ref<const std::string&>();
  if (!isWalletAddress(address)) return std::nullopt;
  return address;
}

std::optional<std::int32_t> LegacyInstall::pidIn(std::string_view pidFile) {
  const std::string_view text = trimmed(pidFile);
  if (text.empty()) return std::nullopt;
  // Text that is not blank but does not read as a pid becomes 0, so a garbled file is told apart
  // from a blank one (none).
  return pidFromText(text).value_or(0);
}

bool LegacyInstall::isLegacyDaemon(std::string_view command) {
  constexpr std::string_view kName = "velmo-storage";
  constexpr std::string_view kPathEnd = "/velmo-storage";
  // The suffix includes the slash, so "/opt/xvelmo-storage" does not match while "/velmo-storage"
  // does.
  return command == kName || (command.size() >= kPathEnd.size() &&
                              command.substr(command.size() - kPathEnd.size()) == kPathEnd);
}

}  // namespace vk
