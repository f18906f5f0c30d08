#include "desktop/model/launch_control.h"

#include <optional>

#include "desktop/core/launch_guard.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/data_paths.h"
#include "desktop/platform/instance_registry.h"
#include "desktop/platform/system_log.h"

namespace vk {

LaunchControl::LaunchControl(Deps deps, Settings settings, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_settings(std::move(settings)) {}

bool LaunchControl::enforceSingleInstance() {
  InstanceRegistry& registry = m_deps.registry;
  if (!registry.available()) return true;
  const auto deadline = m_deps.clock.monotonicNow() + m_settings.quitWait;
  // The copy this one asked to quit; one that takes the lock after it is asked in turn.
  std::optional<Instance> asked;
  for (;;) {
    if (registry.claim()) return true;
    const std::optional<Instance> owner = registry.owner();
    const bool late = m_deps.clock.monotonicNow() >= deadline;
    switch (LaunchGuard::decide(registry.self(), owner, m_settings.canonicalRoot)) {
      case Decision::activateExisting:
        // A holder that does not answer is starting (it answers soon) or quitting (it lets
        // the lock go soon): either way it is waited for.
        if (registry.send(InstanceRequest::activate) != Delivery::unreachable || late) {
          return handOver();
        }
        break;
      case Decision::replaceOthers:
        if (owner != asked && registry.send(InstanceRequest::quit) != Delivery::unreachable) {
          asked = owner;
        }
        [[fallthrough]];
      case Decision::waitForEntry:
        // A copy that would not quit in time, or never said where it runs, wins: it keeps
        // running and this one steps back.
        if (late) {
          // Whether or not that copy comes forward, this one steps back.
          static_cast<void>(registry.send(InstanceRequest::activate));
          return handOver();
        }
        break;
    }
    m_deps.sleep(m_settings.pollEvery);
  }
}

bool LaunchControl::handOver() {
  m_deps.exitProcess(0);
  return false;
}

bool LaunchControl::watchForOtherCopies() {
  InstanceRegistry& registry = m_deps.registry;
  if (!registry.available() || registry.self().bundlePath != m_settings.canonicalRoot) {
    return false;
  }
  connect(&registry, &InstanceRegistry::requestReceived, this, &LaunchControl::noteRequest);
  return true;
}

void LaunchControl::noteRequest(const Instance& from) {
  if (from.pid == m_deps.registry.self().pid || from.bundlePath == m_settings.canonicalRoot) return;
  m_deps.log.log(otherCopyStartedLine(cleanPathForLog(from.bundlePath, homeFolder())));
}

bool bundleOnReadOnlyVolume(const std::string& root, const std::string& canonicalRoot,
                            const std::function<bool(const std::string&)>& readOnly) {
  if (root.empty() || root == canonicalRoot) return false;
  return readOnly(root);
}

}  // namespace vk
