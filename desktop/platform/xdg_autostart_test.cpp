/*
 * Tests the autostart service against a temporary config folder. Each test builds an XdgAutostart
 * through service(), pointed at <temp>/config, then writes or plants something at entry() and
 * checks the status, register and unregister results and what is left on disk. programOfExec reads
 * a written Exec value by rules coded separately from desktopExecValue, so the round trip is
 * checked against more than the service's own reader. Links, folders and fifos come from the
 * testsupport planting helpers, with a watchdog that releases a fifo whenever a call blocks on it.
 */
#include "desktop/platform/xdg_autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "desktop/platform/data_paths.h"
#include "desktop/platform/test_env.h"
#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr const char* kId = "org.velmo.korvex.preview";

// stat follows links, so a link that leads nowhere counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The Exec value's program as a desktop reads it, by the Desktop Entry rules written out
// here on their own: the string escapes first, then a quoted or plain first argument, then
// "%%" as a literal "%".
std::optional<std::string> programOfExec(const std::string& raw) {
  // Undoes the string escapes first: \s, \n, \t and \r map to their characters, and any other
  // escaped character stands for itself alone.
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      value.push_back(e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
    } else {
      value.push_back(raw[i]);
    }
  }
  std::string arg;
  std::size_t i = 0;
  // In a quoted program a backslash takes the next character literally, whichever it is. A missing
  // closing quote gives none.
  if (!value.empty() && value[0] == '"') {
    for (i = 1; i < value.size() && value[i] != '"'; ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      arg.push_back(value[i]);
    }
    if (i == value.size()) return std::nullopt;
    ++i;
  } else {
    // An unquoted program runs to the first space. It may hold no reserved byte, because the
    // writer must have quoted such a path.
    for (; i < value.size() && value[i] != ' '; ++i) {
      if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(value[i]) != std::string_view::npos) {
        return std::nullopt;  // a reserved character outside quotes
      }
      arg.push_back(value[i]);
    }
  }
  if (i != value.size()) return std::nullopt;  // only the program, no arguments
  std::string out;
  // Every '%' must be doubled, since a single one starts a field code and a path never holds one.
  for (std::size_t k = 0; k < arg.size(); ++k) {
    if (arg[k] == '%') {
      if (k + 1 == arg.size() || arg[k + 1] != '%') return std::nullopt;  // a field code
      ++k;
    }
    out.push_back(arg[k]);
  }
  return out;
}

// Finds the first "Exec=" that starts a line after the first. With no newline after it, the rest
// of the file is taken.
std::optional<std::string> execLine(const std::string& file) {
  std::string text;
  if (!ReadFile(file, &text)) return std::nullopt;
  const auto at = text.find("\nExec=");
  if (at == std::string::npos) return std::nullopt;
  const auto end = text.find('\n', at + 1);
  // The 6 is the length of "\nExec=". For "...\nExec=/x\n" this returns "/x".
  return text.substr(at + 6, end - at - 6);
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  std::string config() const { return m_dir.path() + "/config"; }
  std::string entry() const { return config() + "/autostart/" + kId + ".desktop"; }
  // The default executable is the absolute path most cases compare Exec against.
  XdgAutostart service(const std::string& executable = "/opt/velmo-korvex/bin/velmo-korvex") {
    return XdgAutostart(config(), kId, executable);
  }
  // Makes the autostart folder itself, so entries can be planted before any registerItem has
  // created it.
  void writeEntry(const std::string& text) {
    std::filesystem::create_directories(config() + "/autostart");
    ASSERT_TRUE(WriteFile(entry(), text));
  }

  testsupport::TempDir m_dir;
};

TEST_F(XdgAutostartTest, RegisterWritesTheEntryAndUnregisterRemovesIt) {
  // With the config folder present, a missing entry reads notRegistered rather than notFound.
  ASSERT_TRUE(std::filesystem::create_directories(config()));
  XdgAutostart s = service();
  EXPECT_EQ(s.entryPath(), entry());
  EXPECT_EQ(s.status(), LoginItemStatus::notRegistered);

  EXPECT_EQ(s.registerItem(), std::nullopt);
  std::string text;
  ASSERT_TRUE(ReadFile(entry(), &text));
  // The default path holds no reserved byte, so Exec is written unquoted and byte for byte.
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nName=Velmo Korvex\n"
            "Exec=/opt/velmo-korvex/bin/velmo-korvex\n");
  EXPECT_EQ(s.status(), LoginItemStatus::enabled);
  // Registering again keeps it as it is.
  EXPECT_EQ(s.registerItem(), std::nullopt);
  EXPECT_EQ(s.status(), LoginItemStatus::enabled);

  EXPECT_EQ(s.unregisterItem(), std::nullopt);
  EXPECT_FALSE(exists(entry()));
  EXPECT_EQ(s.status(), LoginItemStatus::notRegistered);
  // Nothing left to remove is no error.
  EXPECT_EQ(s.unregisterItem(), std::nullopt);
}

TEST_F(XdgAutostartTest, WithoutAConfigFolderThereIsNoLoginItemUntilOneIsRegistered) {
  XdgAutostart s = service();
  EXPECT_EQ(s.status(), LoginItemStatus::notFound);
  EXPECT_EQ(s.unregisterItem(), std::nullopt);
  // Registering is the user's wish: the folders are made for it.
  EXPECT_EQ(s.registerItem(), std::nullopt);
  EXPECT_EQ(s.status(), LoginItemStatus::enabled);
  // The autostart folder made by registerItem must be owner-only, mode 0700.
  struct stat st;
  ASSERT_EQ(::stat((config() + "/autostart").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(XdgAutostartTest, StatusReadsWhoseEntryItIsAndWhetherTheUserSwitchedItOff) {
  const std::string ours = "Exec=/opt/velmo-korvex/bin/velmo-korvex\n";
  const struct {
    const char* what;
    std::string text;
    LoginItemStatus status;
  } cases[] = {
      {"ours", "[Desktop Entry]\nType=Application\n" + ours, LoginItemStatus::enabled},
      {"ours, with arguments and blanks around =",
       "[Desktop Entry]\nExec = /opt/velmo-korvex/bin/velmo-korvex --hidden\n",
       LoginItemStatus::enabled},
      {"ours, quoted", "[Desktop Entry]\nExec=\"/opt/velmo-korvex/bin/velmo-korvex\"\n",
       LoginItemStatus::enabled},
      {"ours, CRLF lines", "[Desktop Entry]\r\nExec=/opt/velmo-korvex/bin/velmo-korvex\r\n",
       LoginItemStatus::enabled},
      {"another executable", "[Desktop Entry]\nExec=/home/u/old/bin/velmo-korvex\n",
       LoginItemStatus::notRegistered},
      {"a longer path", "[Desktop Entry]\nExec=/opt/velmo-korvex/bin/velmo-korvex2\n",
       LoginItemStatus::notRegistered},
      {"no Exec", "[Desktop Entry]\nType=Application\n", LoginItemStatus::notRegistered},
      {"broken quoting", "[Desktop Entry]\nExec=\"/opt/velmo-korvex/bin/velmo-korvex\n",
       LoginItemStatus::notRegistered},
      {"Exec in another group", "[Desktop Action x]\n" + ours, LoginItemStatus::notRegistered},
      {"empty file", "", LoginItemStatus::notRegistered},
      {"Hidden=true", "[Desktop Entry]\n" + ours + "Hidden=true\n",
       LoginItemStatus::requiresApproval},
      {"Hidden=1", "[Desktop Entry]\n" + ours + "Hidden=1\n", LoginItemStatus::requiresApproval},
      {"X-GNOME-Autostart-enabled=false",
       "[Desktop Entry]\n" + ours + "X-GNOME-Autostart-enabled=false\n",
       LoginItemStatus::requiresApproval},
      {"X-GNOME-Autostart-enabled = false, blanks around =",
       "[Desktop Entry]\n" + ours + "X-GNOME-Autostart-enabled = false\n",
       LoginItemStatus::requiresApproval},
      // The user's switch under this name holds whoever the entry starts.
      {"switched off, another executable",
       "[Desktop Entry]\nExec=/home/u/old/bin/velmo-korvex\nHidden=true\n",
       LoginItemStatus::requiresApproval},
      {"switched off, no Exec", "[Desktop Entry]\nHidden=true\n",
       LoginItemStatus::requiresApproval},
      {"Hidden=false", "[Desktop Entry]\n" + ours + "Hidden=false\n", LoginItemStatus::enabled},
      {"X-GNOME-Autostart-enabled=true",
       "[Desktop Entry]\n" + ours + "X-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
      {"a translated key is another key", "[Desktop Entry]\n" + ours + "Hidden[de]=true\n",
       LoginItemStatus::enabled},
      {"Hidden in another group", "[Desktop Entry]\n" + ours + "[Desktop Action x]\nHidden=true\n",
       LoginItemStatus::enabled},
      {"a comment", "[Desktop Entry]\n" + ours + "#Hidden=true\n", LoginItemStatus::enabled},
  };
  // Each case overwrites the same entry and reads it with a fresh service, so no state carries
  // over between cases.
  for (const auto& c : cases) {
    writeEntry(c.text);
    EXPECT_EQ(service().status(), c.status) << c.what;
  }
}

// Whatever stands at the entry's path is read without blocking; only a regular file (also
// one a link leads to) can be an entry. Registering replaces the thing itself, never
// writing through it; a folder cannot be replaced.
TEST_F(XdgAutostartTest, AnEntryThatIsNoRegularFileIsNotRegistered) {
  using testsupport::Planted;
  const std::string ours = "[Desktop Entry]\nExec=/opt/velmo-korvex/bin/velmo-korvex\n";
  const std::string elsewhere = m_dir.File("elsewhere.desktop");
  std::filesystem::create_directories(config() + "/autostart");
  // Every planted kind is tried in turn. Only a link to a file holding our text reads as enabled;
  // everything else at the path reads as not registered.
  for (const Planted kind : testsupport::kEveryPlanted) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    testsupport::Unplant(entry());
    testsupport::Unplant(elsewhere);
    if (kind == Planted::kLinkToFile) ASSERT_TRUE(WriteFile(elsewhere, ours));
    ASSERT_TRUE(testsupport::Plant(kind, entry(), elsewhere));
    const std::string before = testsupport::Describe(entry());
    const std::string other = testsupport::Describe(elsewhere);
    // If a read or write blocks on a fifo, the watchdog opens it; Fired then reports that it had
    // to.
    testsupport::Watchdog dog([&] { testsupport::ReleaseFifo(entry()); });
    XdgAutostart s = service();
    EXPECT_EQ(s.status(), kind == Planted::kLinkToFile ? LoginItemStatus::enabled
                                                       : LoginItemStatus::notRegistered);
    const auto error = s.registerItem();
    EXPECT_FALSE(dog.Fired()) << "blocked on it";
    // A folder cannot be replaced atomically, so registering fails and leaves the folder as it
    // was.
    if (kind == Planted::kFolder) {
      ASSERT_TRUE(error);
      EXPECT_THAT(*error, HasSubstr("Could not write the startup entry"));
      EXPECT_EQ(testsupport::Describe(entry()), before);
      EXPECT_EQ(s.status(), LoginItemStatus::notRegistered);
    } else {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_THAT(testsupport::Describe(entry()), ::testing::StartsWith("file [Desktop Entry]"));
      EXPECT_EQ(s.status(), LoginItemStatus::enabled);
    }
    // A link's target is never written, because registering replaced the link itself.
    EXPECT_EQ(testsupport::Describe(elsewhere), other);
  }
}

TEST_F(XdgAutostartTest, AnEntryTheUserSwitchedOffIsNeverSwitchedOnAgain) {
  const std::string ours = "[Desktop Entry]\nExec=/opt/velmo-korvex/bin/velmo-korvex\n";
  // The third entry starts another executable and is hidden; the user's switch still refuses
  // registering.
  for (const std::string& text :
       {ours + "Hidden=true\n", ours + "X-GNOME-Autostart-enabled=false\n",
        std::string("[Desktop Entry]\nExec=/elsewhere/velmo-korvex\nHidden=true\n")}) {
    SCOPED_TRACE(text);
    writeEntry(text);
    XdgAutostart s = service();
    const auto error = s.registerItem();
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("startup applications settings"));
    std::string after;
    ASSERT_TRUE(ReadFile(entry(), &after));
    // A refused register leaves the file byte for byte as it was.
    EXPECT_EQ(after, text);
    EXPECT_EQ(s.status(), LoginItemStatus::requiresApproval);
  }
  // Switching it off in the app removes our own switched-off entry all the same.
  writeEntry(ours + "Hidden=true\n");
  EXPECT_EQ(service().unregisterItem(), std::nullopt);
  EXPECT_FALSE(exists(entry()));
}

TEST_F(XdgAutostartTest, AnotherExecutablesEntryIsReplacedByRegisterAndKeptByUnregister) {
  // Another executable's entry: unregisterItem keeps it, registerItem replaces it with ours.
  const std::string theirs = "[Desktop Entry]\nExec=/home/u/old/bin/velmo-korvex\n";
  writeEntry(theirs);
  EXPECT_EQ(service().unregisterItem(), std::nullopt);
  std::string text;
  ASSERT_TRUE(ReadFile(entry(), &text));
  EXPECT_EQ(text, theirs);

  EXPECT_EQ(service().registerItem(), std::nullopt);
  EXPECT_EQ(service().status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartTest, ExecNamesAnyPrintablePathExactly) {
  // These paths cover every reserved byte, backslashes, field codes and "%%", non-ASCII names and
  // '='. Each must read back exactly as the same single argument.
  const std::string paths[] = {
      "/opt/velmo-korvex/bin/velmo-korvex",
      "/home/u/My Apps/velmo korvex/bin/velmo-korvex",
      "/home/u/it's \"quoted\"/bin/velmo-korvex",
      "/home/u/$HOME/${X}/bin/velmo-korvex",
      "/home/u/back\\slash\\\\double/bin/velmo-korvex",
      "/home/u/100%/%f %u %%/bin/velmo-korvex",
      "/home/u/`id`/(x)/a&b;c|d<e>f~g*h?i#j/bin/velmo-korvex",
      "/home/u/Ünïcødé 名前/bin/velmo-korvex",
      "/home/u/=equals=/bin/velmo-korvex",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    XdgAutostart s = service(path);
    ASSERT_EQ(s.registerItem(), std::nullopt);
    const auto exec = execLine(entry());
    ASSERT_TRUE(exec);
    EXPECT_EQ(programOfExec(*exec), path) << *exec;
    // The service's own reader must agree with programOfExec: exactly one argument, the path
    // itself.
    EXPECT_EQ(desktopExecArguments(*exec), std::vector<std::string>{path});
    EXPECT_EQ(s.status(), LoginItemStatus::enabled);
    // Another path reads the same entry as another program's.
    EXPECT_EQ(service(path + "x").status(), LoginItemStatus::notRegistered);
  }
}

TEST_F(XdgAutostartTest, APathThatAnEntryCannotNameIsRefusedAndNothingIsWritten) {
  // Control bytes including C1 NEL, bytes that are not UTF-8, an embedded NUL, a relative path and
  // an empty one are all refused with kCannotName.
  const std::string paths[] = {
      std::string("/opt/velmo\nkorvex/bin/velmo-korvex"),
      std::string("/opt/velmo\tkorvex/bin/velmo-korvex"),
      std::string("/opt/velmo\rkorvex/bin/velmo-korvex"),
      std::string("/opt/velmo\x1bkorvex/bin/velmo-korvex"),
      std::string("/opt/velmo\x7fkorvex/bin/velmo-korvex"),
      std::string("/opt/velmo\xc2\x85korvex/bin/velmo-korvex"),  // C1 NEL
      std::string("/opt/velmo\xffkorvex/bin/velmo-korvex"),      // not UTF-8
      std::string("/opt/velmo\xc3korvex/bin/velmo-korvex"),      // cut UTF-8 sequence
      std::string("/opt/velmo-korvex\0/bin", sizeof("/opt/velmo-korvex\0/bin") - 1),
      std::string("bin/velmo-korvex"),  // not absolute
      std::string(""),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(testing::PrintToString(path));
    const auto error = service(path).registerItem();
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("cannot name"));
    // A refused path leaves no entry file behind.
    EXPECT_FALSE(exists(entry()));
  }
}

TEST_F(XdgAutostartTest, ABundleIdentifierThatIsNoFileNameHasNoLoginItem) {
  ASSERT_TRUE(std::filesystem::create_directories(config()));
  // None of these identifiers is a plain file name, so there is no entry path, registering fails
  // and unregistering is quietly done.
  for (const char* id : {"", "../evil", "a/b", ".hidden", "org.velmo korvex"}) {
    SCOPED_TRACE(id);
    XdgAutostart s(config(), id, "/opt/velmo-korvex/bin/velmo-korvex");
    EXPECT_EQ(s.entryPath(), "");
    EXPECT_EQ(s.status(), LoginItemStatus::notFound);
    EXPECT_TRUE(s.registerItem());
    EXPECT_EQ(s.unregisterItem(), std::nullopt);
  }
  // No autostart folder is made, and nothing escapes the config folder through "../evil".
  EXPECT_FALSE(exists(config() + "/autostart"));
  EXPECT_FALSE(exists(m_dir.path() + "/evil.desktop"));
}

TEST_F(XdgAutostartTest, TheSystemServiceFollowsXdgConfigHomeOnlyWhenItIsAbsolute) {
  // HOME points into the temp folder, so the fallback config home can be predicted.
  ScopedEnv home("HOME", m_dir.path() + "/home");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", config());
    EXPECT_EQ(xdgConfigHome(), config());
    auto s = systemLoginItemService(kId, "/opt/velmo-korvex/bin/velmo-korvex");
    ASSERT_EQ(s->registerItem(), std::nullopt);
    EXPECT_TRUE(exists(entry()));
    EXPECT_EQ(s->status(), LoginItemStatus::enabled);
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config.
    EXPECT_EQ(xdgConfigHome(), m_dir.path() + "/home/.config");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(xdgConfigHome(), m_dir.path() + "/home/.config");
    auto s = systemLoginItemService(kId, "/opt/velmo-korvex/bin/velmo-korvex");
    // HOME/.config was never created here, so the status is notFound.
    EXPECT_EQ(s->status(), LoginItemStatus::notFound);
  }
}

}  // namespace
}  // namespace vk
