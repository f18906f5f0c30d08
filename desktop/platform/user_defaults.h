// The app's user defaults: a few Boolean flags (loginItemWanted, loginItemOffered,
// legacyCardDismissed) and texts (the NodeID last learned, with its key file) kept in
// $XDG_CONFIG_HOME/velmo-korvex/<bundle identifier>.conf (INI), with an in-memory form for
// tests. The file is read when the store is opened, at the app's start; a change is written on
// a worker, so that a configuration folder on a file system that lags never holds the window.
// Main thread.
#ifndef DESKTOP_PLATFORM_USER_DEFAULTS_H_
#define DESKTOP_PLATFORM_USER_DEFAULTS_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // The stored value, or none when nothing (or something that is not a Boolean) is stored.
  virtual std::optional<bool> boolValue(std::string_view key) const = 0;
  // Read back at once; stored right away (a crash soon after does not lose it).
  virtual void setBool(std::string_view key, bool value) = 0;
  // The stored text, or none when nothing (or something that is not a text) is stored.
  virtual std::optional<std::string> stringValue(std::string_view key) const = 0;
  // Read back and stored as setBool.
  virtual void setString(std::string_view key, const std::string& value) = 0;
  // The stored value, false when there is none.
  bool flag(std::string_view key) const { return boolValue(key).value_or(false); }
};

// The INI file of the bundle identifier under the user's configuration folder. While
// something other than a regular file stands there (or at its lock file), the store starts
// from the defaults, keeps what is set in memory and never opens the file. Its end waits for
// the writes asked for (up to 2 s in all when the file system does not answer).
std::unique_ptr<UserDefaults> openUserDefaults(std::string_view bundleIdentifier);
// The same at an explicit path (tests).
std::unique_ptr<UserDefaults> openUserDefaultsAt(const std::string& path);

class MemoryDefaults final : public UserDefaults {
 public:
  std::optional<bool> boolValue(std::string_view key) const override;
  void setBool(std::string_view key, bool value) override;
  std::optional<std::string> stringValue(std::string_view key) const override;
  void setString(std::string_view key, const std::string& value) override;

 private:
  std::map<std::string, bool, std::less<>> m_values;
  std::map<std::string, std::string, std::less<>> m_texts;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_USER_DEFAULTS_H_
