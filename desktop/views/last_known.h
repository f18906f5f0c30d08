// How every card built from the status document says that it shows the node's last known
// state: the same note in its header, from the model's one rule. GUI thread only.
#ifndef DESKTOP_VIEWS_LAST_KNOWN_H_
#define DESKTOP_VIEWS_LAST_KNOWN_H_

#include <initializer_list>

#include "desktop/core/node_watch.h"
#include "desktop/platform/display_text.h"
#include "desktop/views/components/card.h"

namespace vk {

inline void showLastKnown(std::initializer_list<Card*> cards, bool lastKnown) {
  const QString note = lastKnown ? qs(kLastKnownNote) : QString();
  for (Card* card : cards) card->setNote(note, Tone::warning);
}

}  // namespace vk

#endif  // DESKTOP_VIEWS_LAST_KNOWN_H_
