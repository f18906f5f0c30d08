// What the tests of the app's own widgets with the built daemon share: the install tree around
// a devnet's presets, whose daemon is a wrapper that adds what the app does not pass on (the
// devnet's CA, the test's settings, the sanitizers'), and the app model's collaborators of a
// run in the test process (the real process table and clock, fakes for the rest). Header
// only; one test thread (the GUI thread).
#ifndef TESTS_APP_FLOWS_DEVNET_APP_H_
#define TESTS_APP_FLOWS_DEVNET_APP_H_

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/model/app_model.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/locale_time_format.h"
#include "desktop/platform/login_item_service.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/process_table.h"
#include "desktop/platform/signing_assessment.h"
#include "desktop/platform/system_log.h"
#include "desktop/platform/user_defaults.h"
#include "desktop/platform/workspace.h"
#include "desktop/testing/model_fixture.h"
#include "devnet/presets.h"

namespace vk::flowtest {

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Text quoted for a POSIX shell.
inline std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The developer-preview install tree at `root` with the presets' files. The app gives its
// daemon only HOME, PATH and TMPDIR, so the daemon is a wrapper that adds the devnet's CA,
// `settings` (assignments for the shell) and the sanitizers' settings; the wrapper's path,
// or none when it could not be made executable.
inline std::optional<std::string> writeDevnetBundle(const std::string& root,
                                                    const devnet::PresetFiles& presets,
                                                    const std::string& settings = "") {
  const std::string share = root + "/share/velmo-korvex";
  apptest::writeText(share + "/info.json",
                     nlohmann::json{{"CFBundleIdentifier", apptest::kIds.preview},
                                    {"VelmoReleaseTier", "developer-preview"}}
                         .dump(2));
  apptest::writeText(share + "/network.json", readAll(presets.network));
  apptest::writeText(share + "/probe-network.json", readAll(presets.probe_network));
  std::filesystem::create_directories(root + "/bin");
  std::string env = "SSL_CERT_FILE=" + shellQuoted(presets.ca) + settings;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      env += std::string(" ") + name + "=" + shellQuoted(value);
  }
  const std::string wrapper = root + "/libexec/velmo-korvex/velmo-desktop-node";
  apptest::writeText(wrapper,
                     "#!/bin/sh\n" + env + " exec " + shellQuoted(VK_DAEMON_PROGRAM) + " \"$@\"\n");
  if (::chmod(wrapper.c_str(), 0755) != 0) return std::nullopt;
  return wrapper;
}

// The app model's collaborators for one run, and the pasteboard its views use.
struct AppSeams {
  AppModel::Deps deps(const std::string& bundle, const std::string& data) {
    return deps(bundle, data, defaults);
  }
  // With the user defaults `kept` (which outlive the model), as a later run of the app finds
  // what an earlier one stored.
  AppModel::Deps deps(const std::string& bundle, const std::string& data, UserDefaults& kept) {
    return AppModel::Deps{
        Bundle::at(bundle), apptest::kIds, DataPaths{data}, kept, *processes, log, clock,
        workspace,          loginItems,    signing,         times};
  }

  MemoryDefaults defaults;
  std::unique_ptr<ProcessTable> processes = systemProcessTable();
  MemoryLog log;
  RealClock clock;
  FakeWorkspace workspace;
  FakeLoginItemService loginItems;
  SigningAssessment signing{std::nullopt};
  LocaleTimeFormat times{"C"};
  MemoryPasteboard pasteboard;
};

}  // namespace vk::flowtest

#endif  // TESTS_APP_FLOWS_DEVNET_APP_H_
