// The app model's one code-signing assessment per launch. The tool may take up to its time
// limit, so it runs on a thread of its own; its result is handed to the main thread through
// the event loop, where every member of the model lives.
#include <QMetaObject>

#include "desktop/model/app_model.h"
#include "desktop/platform/signing_assessment.h"

namespace vk {

void AppModel::checkGatekeeper() {
  if (m_gatekeeperChecked) return;
  m_gatekeeperChecked = true;
  const SigningAssessment& signing = m_deps.signing;
  m_gatekeeperTask = std::jthread([this, &signing, appPath = m_deps.bundle.root] {
    std::optional<SigningStatus::Assessment> result = signing.assess(appPath);
    // The model joins this thread before it goes, so `this` is alive for the post; an event
    // still queued then is dropped with the model.
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)] {
          m_gatekeeper = result;
          publish();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace vk
