/*
 * Builds the warning shown when the app must be installed before it runs. Its advice text comes
 * from platformText, with the install place filled in.
 */
#include "desktop/views/install_alert.h"

#include <QPushButton>

#include "desktop/core/platform_words.h"
#include "desktop/core/text_replace.h"

namespace vk {

std::string installAlertAdvice(std::string_view installRoot) {
  // Every "{install root}" in the platform's text becomes installRoot.
  return replaceAll(platformText("{install alert}"), "{install root}", installRoot);
}

std::unique_ptr<QMessageBox> makeInstallAlert(std::string_view installRoot, QWidget* parent) {
  auto alert = std::make_unique<QMessageBox>(parent);
  alert->setWindowTitle(QStringLiteral("Velmo Korvex"));
  alert->setIcon(QMessageBox::Warning);
  alert->setText(QStringLiteral("Install Velmo Korvex first"));
  alert->setInformativeText(QString::fromStdString(installAlertAdvice(installRoot)));
  QPushButton* quit = alert->addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
  // Quit is both the default and the escape button, so Enter and Escape both choose it.
  alert->setDefaultButton(quit);
  alert->setEscapeButton(quit);
  alert->setWindowModality(Qt::ApplicationModal);
  return alert;
}

}  // namespace vk
