/*
 * Keeps one single-shot timer per copied value in a map keyed by that value. start adds an entry
 * only when none exists for the value, and that timer's timeout removes the entry and emits ended.
 */
#include "desktop/views/components/copied_moment.h"

#include <QTimer>

namespace vk {

CopiedMoment::CopiedMoment(std::chrono::milliseconds length, QObject* parent)
    : QObject(parent), m_length(length) {}

CopiedMoment::~CopiedMoment() = default;

bool CopiedMoment::start(const QString& value) {
  if (m_running.count(value) > 0) return false;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  timer->setInterval(m_length);
  connect(timer.get(), &QTimer::timeout, this, [this, value] {
    // The timer goes with its entry, after its signal has been delivered.
    m_running.find(value)->second.release()->deleteLater();
    m_running.erase(value);
    // Emitted after the erase, so handlers see isCopied false and can start the same value again.
    Q_EMIT ended(value);
  });
  timer->start();
  m_running.emplace(value, std::move(timer));
  return true;
}

bool CopiedMoment::isCopied(const QString& value) const {
  return !m_running.empty() && m_running.count(value) > 0;
}

void CopiedMoment::clear() { m_running.clear(); }

}  // namespace vk
