// The moment a Copy reads "Copied": which values were copied a moment ago. The first press
// of a value starts its moment; later presses of it restart nothing, and `ended` tells when
// the moment is over. Every Copy button's "Copied" is timed by one of these. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_COPIED_MOMENT_H_
#define DESKTOP_VIEWS_COMPONENTS_COPIED_MOMENT_H_

#include <QObject>
#include <QString>
#include <chrono>
#include <map>
#include <memory>

class QTimer;

namespace vk {

class CopiedMoment : public QObject {
  Q_OBJECT

 public:
  // How long "Copied" shows after a press.
  static constexpr std::chrono::milliseconds kLength{1500};

  explicit CopiedMoment(std::chrono::milliseconds length = kLength, QObject* parent = nullptr);
  ~CopiedMoment() override;

  // `value` was copied: starts its moment unless one runs; whether it started one.
  bool start(const QString& value);
  bool isCopied(const QString& value) const;
  // Ends every moment now, without `ended` (what was copied is no longer shown).
  void clear();

 Q_SIGNALS:
  void ended(const QString& value);

 private:
  std::chrono::milliseconds m_length;
  std::map<QString, std::unique_ptr<QTimer>> m_running;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_COPIED_MOMENT_H_
