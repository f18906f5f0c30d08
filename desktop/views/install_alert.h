// The alert of a copy that runs from a read-only place outside the app's install place: it
// says to install the app first and offers only "Quit". GUI thread only.
#ifndef DESKTOP_VIEWS_INSTALL_ALERT_H_
#define DESKTOP_VIEWS_INSTALL_ALERT_H_

#include <QMessageBox>
#include <memory>
#include <string>
#include <string_view>

namespace vk {

// The advice under the alert's message, naming the install place `installRoot`.
std::string installAlertAdvice(std::string_view installRoot);

// The alert, application-modal, its one button "Quit"; the caller runs it with exec().
std::unique_ptr<QMessageBox> makeInstallAlert(std::string_view installRoot,
                                              QWidget* parent = nullptr);

}  // namespace vk

#endif  // DESKTOP_VIEWS_INSTALL_ALERT_H_
