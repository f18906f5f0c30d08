// A tab's place in the tab widget: the tab itself is made when the place is first shown, or
// when someone asks for it before that, so tabs nobody opens cost neither start-up time nor
// memory. It fills the place, which carries the tab's accessible name. GUI thread only.
#ifndef DESKTOP_VIEWS_LAZY_PAGE_H_
#define DESKTOP_VIEWS_LAZY_PAGE_H_

#include <QWidget>
#include <functional>

namespace vk {

class LazyPage : public QWidget {
  Q_OBJECT

 public:
  explicit LazyPage(std::function<QWidget*()> make, QWidget* parent = nullptr);

  // The tab, made on the first call.
  QWidget* content();
  bool isMade() const { return m_content != nullptr; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::function<QWidget*()> m_make;
  QWidget* m_content = nullptr;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_LAZY_PAGE_H_
