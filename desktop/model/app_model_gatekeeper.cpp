// The app model's one code-signing assessment per launch. The tool may take up to its time
// limit, so it runs on a thread of its own; it leaves its result under a mutex and wakes
// the main thread, where every other member of the model lives, to take it.

#include "desktop/model/app_model.h"
#include "desktop/platform/signing_assessment.h"

namespace vk {

void AppModel::checkGatekeeper() {
  if (m_gatekeeperChecked) return;
  m_gatekeeperChecked = true;
  const SigningAssessment& signing = m_deps.signing;
  m_gatekeeperWake = std::make_unique<ThreadWake>();
  if (!m_gatekeeperWake->ok()) return;  // no descriptor to spare: no assessment this launch
  connect(m_gatekeeperWake.get(), &ThreadWake::woken, this, &AppModel::takeGatekeeperResult);
  m_gatekeeperTask = std::jthread([this, &signing, appPath = m_deps.bundle.root] {
    std::optional<SigningStatus::Assessment> result = signing.assess(appPath);
    {
      std::lock_guard lock(m_gatekeeperMutex);
      m_gatekeeperFound = std::move(result);
    }
    // The model joins this thread before the wake goes.
    m_gatekeeperWake->wake();
  });
}

void AppModel::takeGatekeeperResult() {
  {
    std::lock_guard lock(m_gatekeeperMutex);
    m_gatekeeper = m_gatekeeperFound;
  }
  publish();
}

}  // namespace vk
