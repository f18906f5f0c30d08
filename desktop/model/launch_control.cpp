#include "desktop/model/launch_control.h"

#include <algorithm>
#include <vector>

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
  // Announced before looking, so that two copies starting together see each other.
  registry.announce();
  const std::vector<Instance> running = registry.running();
  const Decision decision = LaunchGuard::decide(registry.self(), running, m_settings.canonicalRoot);

  const auto handOverTo = [&](const Instance* copy) {
    if (copy != nullptr) registry.send(*copy, InstanceRequest::activate);
    registry.withdraw();
    m_deps.exitProcess(0);
    return false;
  };

  switch (decision.kind) {
    case Decision::Kind::proceed:
      return true;
    case Decision::Kind::activateExisting: {
      const auto it = std::find_if(running.begin(), running.end(),
                                   [&](const Instance& i) { return i.pid == decision.pid; });
      // A copy that has gone meanwhile is not brought forward; this one hands over all the same.
      const bool present = it != running.end() && registry.isRunning(*it);
      return handOverTo(present ? &*it : nullptr);
    }
    case Decision::Kind::replaceOthers:
      break;
  }

  std::vector<Instance> others;
  for (const Instance& i : running) {
    if (std::find(decision.pids.begin(), decision.pids.end(), i.pid) != decision.pids.end()) {
      others.push_back(i);
    }
  }
  for (const Instance& i : others) registry.send(i, InstanceRequest::quit);
  const auto anyRunning = [&] {
    return std::any_of(others.begin(), others.end(),
                       [&](const Instance& i) { return registry.isRunning(i); });
  };
  const auto deadline = m_deps.clock.monotonicNow() + m_settings.quitWait;
  while (anyRunning() && m_deps.clock.monotonicNow() < deadline) m_deps.sleep(m_settings.pollEvery);
  const auto stayed = std::find_if(others.begin(), others.end(),
                                   [&](const Instance& i) { return registry.isRunning(i); });
  if (stayed == others.end()) return true;
  // A copy that would not quit wins: it keeps running, this one steps back.
  return handOverTo(&*stayed);
}

bool LaunchControl::watchForOtherCopies() {
  InstanceRegistry& registry = m_deps.registry;
  if (!registry.available() || registry.self().bundlePath != m_settings.canonicalRoot) {
    return false;
  }
  connect(&registry, &InstanceRegistry::entriesChanged, this, &LaunchControl::askNewCopiesToQuit);
  registry.watch();
  // Copies that announced themselves while this one was starting count as started after it.
  askNewCopiesToQuit();
  return true;
}

void LaunchControl::askNewCopiesToQuit() {
  InstanceRegistry& registry = m_deps.registry;
  const Instance me = registry.self();
  const std::vector<Instance> running = registry.running();
  // Forget the copies that have gone, so the set stays as small as the list.
  std::erase_if(m_asked, [&](const auto& key) {
    return std::none_of(running.begin(), running.end(), [&](const Instance& i) {
      return i.pid == key.first && i.launched == key.second;
    });
  });
  for (const Instance& copy : running) {
    if (copy.pid == me.pid || copy.bundlePath == m_settings.canonicalRoot) continue;
    if (!m_asked.emplace(copy.pid, copy.launched).second) continue;
    m_deps.log.log(otherCopyStartedLine(cleanPathForLog(copy.bundlePath, homeFolder())));
    registry.send(copy, InstanceRequest::quit);
  }
}

bool bundleOnReadOnlyVolume(const std::string& root, const std::string& canonicalRoot,
                            const std::function<bool(const std::string&)>& readOnly) {
  if (root.empty() || root == canonicalRoot) return false;
  return readOnly(root);
}

}  // namespace vk
