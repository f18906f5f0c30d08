#include "desktop/platform/user_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/platform/data_paths.h"
#include "desktop/platform/files.h"
#include "desktop/platform/worker_thread.h"

namespace vk {
namespace {

QString keyOf(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// How long the store's end waits for a write that the file system holds.
constexpr std::chrono::milliseconds kWriteLimit(2000);

// The INI file's Boolean, as QSettings gives it back.
std::optional<bool> boolOf(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  // The INI file keeps every value as text, and QSettings writes a Boolean as exactly these
  // words; anything else (1, yes, a list) is not a Boolean.
  if (v.typeId() == QMetaType::QString) {
    const QString text = v.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

// QSettings opens the file itself, with a blocking open, and opens it again whenever it
// syncs (and its lock file beside it): a FIFO there would stall its thread for good, a device
// would be read or written through, a folder at the lock would be waited on for ever. So each
// time before QSettings may touch them, both are checked to be regular files or absent;
// otherwise the values stay in memory only, and the app runs on its defaults.
bool usable(const std::string& path) {
  return fileKindAt(path) != FileKind::other && fileKindAt(path + ".lock") != FileKind::other;
}

// QSettings makes a missing folder and file as the umask says (at umask 000 anyone may write
// them), and rewrites the file through a temporary one that takes the mode of the file it
// replaces. So the folder is made here first, 0700, and a missing file is created empty with
// mode 0600: every write after keeps it so. What exists stays as it is.
void makePrivate(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // A folder that cannot be made fails the store's own write after this, which then keeps
  // the values in memory only: nothing more to do about it here.
  if (slash != std::string::npos && slash > 0) {
    static_cast<void>(makeFolder(path.substr(0, slash), Parents::make));
  }
  // Only where nothing at all stands: a link (the user's file kept elsewhere) is followed by
  // QSettings and left alone here.
  const Fd created =
      openRegularFile(path, O_WRONLY | O_CREAT | O_EXCL, Links::refuse, Owner::thisUser);
  // A umask that takes the owner's own bits would leave a file the store cannot rewrite.
  if (created.get() >= 0) ::fchmod(created.get(), 0600);
}

void write(const std::string& path, const QString& key, const QVariant& value) {
  if (!usable(path)) return;
  makePrivate(path);
  QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
  settings.setValue(key, value);
  settings.sync();
}

class IniDefaults final : public UserDefaults {
 public:
  explicit IniDefaults(std::string path) : m_path(std::move(path)) {
    if (!usable(m_path)) return;
    const QSettings settings(QString::fromStdString(m_path), QSettings::IniFormat);
    for (const QString& key : settings.allKeys()) {
      m_values.insert_or_assign(key.toStdString(), settings.value(key));
    }
  }

  std::optional<bool> boolValue(std::string_view key) const override {
    if (const auto it = m_values.find(key); it != m_values.end()) return boolOf(it->second);
    return std::nullopt;
  }

  void setBool(std::string_view key, bool value) override { store(key, value); }

  std::optional<std::string> stringValue(std::string_view key) const override {
    const auto it = m_values.find(key);
    if (it == m_values.end() || it->second.typeId() != QMetaType::QString) return std::nullopt;
    return it->second.toString().toStdString();
  }

  void setString(std::string_view key, const std::string& value) override {
    store(key, QString::fromStdString(value));
  }

 private:
  void store(std::string_view key, const QVariant& value) {
    m_values.insert_or_assign(std::string(key), value);
    // Before the event loop exists (the maintenance flags answer without one) no window
    // waits, and nothing could tell a worker's end.
    if (QCoreApplication::instance() == nullptr) return write(m_path, keyOf(key), value);
    if (!m_writer) {
      m_writer = std::make_unique<WorkerThread>();
      m_writer->setQuitLimit(kWriteLimit);
    }
    // Each write is a QSettings of the worker's own, made and gone there: no sync of it is
    // ever left for another thread.
    const bool posted = m_writer->post([path = m_path, key = keyOf(key), value](std::stop_token) {
      write(path, key, value);
      return WorkerThread::Delivery{};
    });
    // Without a descriptor to spare, the value holds for this run only.
    (void)posted;
  }

  std::string m_path;
  // What the file held at the start, and every value set since.
  std::map<std::string, QVariant, std::less<>> m_values;
  std::unique_ptr<WorkerThread> m_writer;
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
