// The app model's one signing assessment per launch. The tool may take up to its time
// limit, so it runs on a thread of its own, and its result is taken on the main thread,
// where every other member of the model lives.

#include "desktop/model/app_model.h"
#include "desktop/platform/signing_assessment.h"

namespace vk {

void AppModel::checkGatekeeper() {
  if (m_gatekeeperChecked) return;
  m_gatekeeperChecked = true;
  // Without a descriptor to spare there is no assessment this launch.
  static_cast<void>(
      m_signingTask.post([this, &signing = m_deps.signing,
                          appPath = m_deps.bundle.root](std::stop_token) -> WorkerThread::Delivery {
        return [this, result = signing.assess(appPath)] {
          m_gatekeeper = result;
          publish();
        };
      }));
}

}  // namespace vk
