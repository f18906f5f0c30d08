/*
 * Builds a page whose only content is one note carrying the given text.
 */
#include "desktop/views/placeholder_tab.h"

#include "desktop/views/notes.h"

namespace vk {

PlaceholderTab::PlaceholderTab(const QString& note, QWidget* parent) : Page(parent) {
  addWidget(new Note(note));
}

}  // namespace vk
