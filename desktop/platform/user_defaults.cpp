#include "desktop/platform/user_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "desktop/platform/data_paths.h"
#include "desktop/platform/files.h"

namespace vk {
namespace {

QString keyOf(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// QSettings opens the file itself, with a blocking open, and opens it again whenever it
// syncs (and its lock file beside it): a FIFO there would stall the main thread for good, a
// device would be read or written through, a folder at the lock would be waited on for ever.
// So each time before QSettings may touch them, both are checked to be regular files or
// absent; otherwise the values stay in memory only, and the app runs on its defaults.
class IniDefaults final : public UserDefaults {
 public:
  explicit IniDefaults(std::string path) : m_path(std::move(path)) {
    if (usable()) m_settings.emplace(QString::fromStdString(m_path), QSettings::IniFormat);
  }

  std::optional<bool> boolValue(std::string_view key) const override {
    const QVariant v = value(key);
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

  void setBool(std::string_view key, bool value) override { store(key, value); }

  std::optional<std::string> stringValue(std::string_view key) const override {
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString().toStdString();
  }

  void setString(std::string_view key, const std::string& value) override {
    store(key, QString::fromStdString(value));
  }

 private:
  // QSettings makes a missing folder and file as the umask says (at umask 000 anyone may
  // write them), and rewrites the file through a temporary one that takes the mode of the
  // file it replaces. So the folder is made here first, 0700, and a missing file is created
  // empty with mode 0600: every write after keeps it so. What exists stays as it is.
  void makePrivate() const {
    const std::size_t slash = m_path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      makeFolder(m_path.substr(0, slash), Parents::make);
    }
    // Only where nothing at all stands: a link (the user's file kept elsewhere) is followed
    // by QSettings and left alone here.
    const Fd created =
        openRegularFile(m_path, O_WRONLY | O_CREAT | O_EXCL, Links::refuse, Owner::thisUser);
    // A umask that takes the owner's own bits would leave a file the store cannot rewrite.
    if (created.get() >= 0) ::fchmod(created.get(), 0600);
  }

  QVariant value(std::string_view key) const {
    if (const auto it = m_unsaved.find(key); it != m_unsaved.end()) return it->second;
    if (!m_settings) return {};
    return m_settings->value(keyOf(key));
  }

  void store(std::string_view key, const QVariant& value) {
    if (!m_settings || !usable()) {
      m_unsaved.insert_or_assign(std::string(key), value);
      return;
    }
    if (const auto it = m_unsaved.find(key); it != m_unsaved.end()) m_unsaved.erase(it);
    makePrivate();
    m_settings->setValue(keyOf(key), value);
    m_settings->sync();
    // setValue also queued a sync of its own for later, which would open the file again
    // without the check above.
    QCoreApplication::removePostedEvents(&*m_settings, QEvent::UpdateRequest);
  }

  bool usable() const {
    return fileKindAt(m_path) != FileKind::other && fileKindAt(m_path + ".lock") != FileKind::other;
  }

  std::string m_path;
  std::optional<QSettings> m_settings;
  // Set while the file could not be used; they win over what QSettings read.
  std::map<std::string, QVariant, std::less<>> m_unsaved;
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

std::optional<std::string> MemoryDefaults::stringValue(std::string_view key) const {
  const auto it = m_texts.find(key);
  if (it == m_texts.end()) return std::nullopt;
  return it->second;
}

void MemoryDefaults::setString(std::string_view key, const std::string& value) {
  m_texts.insert_or_assign(std::string(key), value);
}

}  // namespace vk
