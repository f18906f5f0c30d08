/*
 * Keeps the login item as an XDG autostart entry file. The constructor fixes the entry path once
 * from the config home and the identifier. status reads the entry back through readAutostartKeys
 * and desktopExecArguments and compares the first argument with the executable. registerItem
 * writes the text built by desktopExecValue and autostartEntryText, and calls status first so that
 * an entry the user switched off is never overwritten. unregisterItem removes only an entry whose
 * Exec program is exactly this executable, and desktopExecArguments reads back as one argument any
 * path desktopExecValue accepts.
 */
#include "desktop/platform/xdg_autostart.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "desktop/core/utf8.h"
#include "desktop/platform/data_paths.h"
#include "desktop/platform/files.h"

namespace vk {
namespace {

// An autostart entry is a few lines; anything larger is not one of ours.
constexpr std::size_t kEntryCap = 64 * 1024;

// Returned by registerItem when desktopExecValue refuses the path or the path is not absolute;
// kSwitchedOff is returned when status reports requiresApproval.
constexpr const char* kCannotName =
    "Velmo Korvex cannot start at login from where it is installed: its path holds "
    "characters that a startup entry cannot name.";
constexpr const char* kSwitchedOff =
    "Starting Velmo Korvex at login is switched off in your desktop's startup applications "
    "settings. Switch it on there.";

// Turns an errno value such as ENOENT into the system's message for it, through the generic
// category.
std::string reason(int error) { return std::error_code(error, std::generic_category()).message(); }

// The identifier becomes a file name inside the autostart folder, never a path.
bool namesAFile(std::string_view id) {
  // An empty name, ".", ".." or a hidden file is refused here, and the character set below rejects
  // '/', so "../evil" and "a/b" leave the entry path empty.
  if (id.empty() || id.front() == '.') return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Any of these bytes anywhere in the path makes desktopExecValue put the whole argument in double
// quotes.
bool isReserved(char c) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  return kReserved.find(c) != std::string_view::npos;
}

// The string-value escapes of a desktop entry (\s \n \t \r \\); an unknown escape is kept
// as it stands, as lenient readers do.
std::string unescapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash as the last character has nothing to escape and is copied as it stands, so "a\"
    // stays "a\".
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    // The pre-increment consumes the escape letter: "a\sb" gives "a b", while "\q" is kept as the
    // two characters "\q".
    switch (value[++i]) {
      case 's':
        out.push_back(' ');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        out.push_back('\\');
        out.push_back(value[i]);
    }
  }
  return out;
}

// Only spaces and tabs are removed. It is used for group headers, keys and the Hidden and enabled
// values.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The desktops' own reader (GLib) takes 1 and 0 for true and false as well.
bool switchedOff(const AutostartKeys& keys) {
  // Only these exact spellings count after trimming, so "True", "yes", Hidden=false or
  // X-GNOME-Autostart-enabled=true all leave the entry switched on.
  return (keys.hidden && (*keys.hidden == "true" || *keys.hidden == "1")) ||
         (keys.autostartEnabled &&
          (*keys.autostartEnabled == "false" || *keys.autostartEnabled == "0"));
}

}  // namespace

XdgAutostart::XdgAutostart(std::string configHome, std::string bundleIdentifier,
                           std::string executable)
    : m_configHome(std::move(configHome)), m_executable(std::move(executable)) {
  // m_entry stays empty without a config home or with an identifier that is no plain file name,
  // and every method checks it before touching the disk.
  if (!m_configHome.empty() && namesAFile(bundleIdentifier)) {
    m_entry = m_configHome + "/autostart/" + bundleIdentifier + ".desktop";
  }
}

LoginItemStatus XdgAutostart::status() const {
  // A missing config folder is notFound. A missing entry inside an existing config folder is
  // notRegistered instead.
  if (m_entry.empty() || !isFolder(m_configHome)) return LoginItemStatus::notFound;
  const FileRead read = readFileCapped(m_entry, kEntryCap);
  // A read that yields no bytes counts as no entry. That covers a missing file and one over
  // kEntryCap.
  if (!read.bytes) return LoginItemStatus::notRegistered;
  const AutostartKeys keys = readAutostartKeys(*read.bytes);
  // Whoever the entry starts, the user's switch under this name is never overridden.
  if (switchedOff(keys)) return LoginItemStatus::requiresApproval;
  // An entry without Exec that is not switched off belongs to no one, so it reads as not
  // registered.
  if (!keys.exec) return LoginItemStatus::notRegistered;
  const auto args = desktopExecArguments(*keys.exec);
  // An exact string comparison: ".../velmo-korvex2" is another program, and arguments after the
  // program are allowed.
  return args && !args->empty() && args->front() == m_executable ? LoginItemStatus::enabled
                                                                 : LoginItemStatus::notRegistered;
}

std::optional<std::string> XdgAutostart::registerItem() {
  if (m_entry.empty()) {
    return std::string(
        "There is no folder for startup entries: the home folder or the "
        "bundle identifier is missing.");
  }
  const auto exec = desktopExecValue(m_executable);
  // These checks come before status, so for a refused path nothing is read, made or written.
  if (!exec || m_executable.empty() || m_executable.front() != '/') return std::string(kCannotName);
  // Overwriting a switched-off entry would switch it back on behind the user's back; this holds
  // even when the entry starts another executable.
  if (status() == LoginItemStatus::requiresApproval) return std::string(kSwitchedOff);
  const std::string folder = m_configHome + "/autostart";
  // Parents::make also creates a missing config home. The message names the folder that failed,
  // with the home part redacted.
  if (const std::optional<FolderFailure> failed = makeFolder(folder, Parents::make)) {
    return "Could not create the folder " + redactHome(failed->path) + ": " +
           reason(failed->error) + ".";
  }
  // The atomic write replaces whatever stands at the path, another executable's entry included,
  // instead of writing through it.
  if (!writeFileAtomic(m_entry, autostartEntryText(*exec))) {
    return "Could not write the startup entry " + redactHome(m_entry) + ".";
  }
  return std::nullopt;
}

std::optional<std::string> XdgAutostart::unregisterItem() {
  // No entry path, no file, or another program's entry are all success with nothing removed.
  if (m_entry.empty()) return std::nullopt;
  const FileRead read = readFileCapped(m_entry, kEntryCap);
  if (!read.bytes) return std::nullopt;
  const AutostartKeys keys = readAutostartKeys(*read.bytes);
  const auto args = keys.exec ? desktopExecArguments(*keys.exec) : std::nullopt;
  // switchedOff is not consulted here, so our own entry is removed even when the user hid it.
  if (!args || args->empty() || args->front() != m_executable) return std::nullopt;
  // errno is read straight after the failed removeFile. A file already gone (ENOENT) counts as
  // removed.
  if (!removeFile(m_entry) && errno != ENOENT) {
    return "Could not remove the startup entry " + redactHome(m_entry) + ": " + reason(errno) + ".";
  }
  return std::nullopt;
}

// Splits the text on '\n' and drops a trailing '\r', so CRLF files read the same. Only keys after
// a "[Desktop Entry]" header count, and the next group header ends them. A repeated key keeps its
// last value, and "Hidden[de]" is not "Hidden".
AutostartKeys readAutostartKeys(std::string_view text) {
  AutostartKeys keys;
  bool inMainGroup = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // When no newline is left, the rest of the text is the last line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = trimBlanks(line) == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimBlanks(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    // Exec's value keeps its trailing blanks; desktopExecArguments skips them as separators
    // anyway.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    if (key == "Exec") keys.exec = std::string(value);
    if (key == "Hidden") keys.hidden = std::string(trimBlanks(value));
    if (key == "X-GNOME-Autostart-enabled") keys.autostartEnabled = std::string(trimBlanks(value));
  }
  return keys;
}

std::string autostartEntryText(std::string_view execValue) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velmo Korvex\n"
         "Exec=" +
         std::string(execValue) + "\n";
}

// Builds the value in two layers. The path /a$b holds a reserved '$', so the argument becomes
// "/a\$b" in double quotes, and string escaping then doubles the backslash to "/a\\$b".
std::optional<std::string> desktopExecValue(std::string_view program) {
  if (program.empty() || !isPrintableUtf8(program)) return std::nullopt;
  bool needsQuotes = false;
  // One reserved byte quotes the whole argument. An unquoted path passes through unchanged except
  // for '%'.
  for (char c : program) needsQuotes = needsQuotes || isReserved(c);
  std::string argument;
  if (needsQuotes) argument.push_back('"');
  for (char c : program) {
    // Inside double quotes only these four take a backslash; a single quote or a space stands as
    // it is.
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) argument.push_back('\\');
    argument.push_back(c);
    // A lone "%" would start a field code.
    if (c == '%') argument.push_back('%');
  }
  if (needsQuotes) argument.push_back('"');
  // The value is a string first: its own escape rule doubles every backslash again.
  std::string value;
  for (char c : argument) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

// Reverses desktopExecValue in three passes: string escapes, then splitting on unquoted blanks
// with double-quote, single-quote and backslash rules, then "%%" to "%".
std::optional<std::vector<std::string>> desktopExecArguments(std::string_view raw) {
  const std::string unescaped = unescapeValue(raw);
  const std::string_view value = unescaped;
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (i == value.size()) break;
    std::string arg;
    while (i < value.size() && value[i] != ' ' && value[i] != '\t') {
      const char c = value[i++];
      if (c == '"') {
        // Inside double quotes a backslash escapes only " ` $ and itself.
        bool closed = false;
        while (i < value.size()) {
          const char q = value[i++];
          if (q == '"') {
            closed = true;
            break;
          }
          if (q == '\\' && i < value.size() &&
              std::string_view("\"`$\\").find(value[i]) != std::string_view::npos) {
            arg.push_back(value[i++]);
          } else {
            arg.push_back(q);
          }
        }
        // An unterminated double quote makes the whole value unreadable, and status then treats
        // the entry as not ours.
        if (!closed) return std::nullopt;
      } else if (c == '\'') {
        // Single quotes take everything literally up to the next single quote, backslashes
        // included.
        const std::size_t close = value.find('\'', i);
        if (close == std::string_view::npos) return std::nullopt;
        arg.append(value.substr(i, close - i));
        i = close + 1;
      } else if (c == '\\') {
        // A lone backslash at the very end escapes nothing and counts as broken quoting.
        if (i == value.size()) return std::nullopt;
        arg.push_back(value[i++]);
      } else {
        arg.push_back(c);
      }
    }
    // Quoted and plain parts that touch form one argument: a"b c"d gives "ab cd".
    args.push_back(std::move(arg));
  }
  // "%%" is a literal "%"; other field codes are the desktop's and stay as they are.
  for (std::string& arg : args) {
    std::string out;
    for (std::size_t k = 0; k < arg.size(); ++k) {
      out.push_back(arg[k]);
      // Only pairs collapse: "%%f" becomes "%f", while a single "%f" field code stays "%f".
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    arg = std::move(out);
  }
  return args;
}

// The config home comes from xdgConfigHome, which follows XDG_CONFIG_HOME only when it is absolute
// and otherwise uses HOME/.config.
std::unique_ptr<LoginItemService> systemLoginItemService(std::string_view bundleIdentifier,
                                                         std::string executable) {
  return std::make_unique<XdgAutostart>(xdgConfigHome(), std::string(bundleIdentifier),
                                        std::move(executable));
}

}  // namespace vk
