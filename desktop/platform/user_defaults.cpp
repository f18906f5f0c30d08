#include "desktop/platform/user_defaults.h"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstdlib>

#include "desktop/platform/data_paths.h"

namespace vk {
namespace {

QString keyOf(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

class IniDefaults final : public UserDefaults {
 public:
  explicit IniDefaults(const std::string& path)
      : m_settings(QString::fromStdString(path), QSettings::IniFormat) {}

  std::optional<bool> boolValue(std::string_view key) const override {
    const QVariant v = m_settings.value(keyOf(key));
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // The INI file keeps every value as text, and QSettings writes a Boolean as exactly
    // these words; anything else (1, yes, a list) is not a Boolean.
    if (v.typeId() == QMetaType::QString) {
      const QString text = v.toString();
      if (text == QLatin1String("true")) return true;
      if (text == QLatin1String("false")) return false;
    }
    return std::nullopt;
  }

  void setBool(std::string_view key, bool value) override {
    m_settings.setValue(keyOf(key), value);
    m_settings.sync();
  }

 private:
  QSettings m_settings;
};

}  // namespace

std::unique_ptr<UserDefaults> openUserDefaults(std::string_view bundleIdentifier) {
  return openUserDefaultsAt(xdgConfigHome() + "/velmo-korvex/" + std::string(bundleIdentifier) +
                            ".conf");
}

std::unique_ptr<UserDefaults> openUserDefaultsAt(const std::string& path) {
  return std::make_unique<IniDefaults>(path);
}

std::optional<bool> MemoryDefaults::boolValue(std::string_view key) const {
  const auto it = m_values.find(key);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

void MemoryDefaults::setBool(std::string_view key, bool value) {
  m_values.insert_or_assign(std::string(key), value);
}

}  // namespace vk
