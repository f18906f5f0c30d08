// The Velmo ID card: the owner binding in one title, one sentence and a tone, as the Velmo
// ID section and the tray menu show it, derived from the owner panel. Pure, any thread.
#ifndef DESKTOP_CORE_VELMO_ID_CARD_H_
#define DESKTOP_CORE_VELMO_ID_CARD_H_

#include <optional>
#include <string>

#include "desktop/core/owner_panel.h"
#include "desktop/core/tone.h"

namespace vk {

struct VelmoIDCard {
  enum class State { notConnected, verified, needsAttention, waiting, unavailable };

  State state = State::unavailable;
  std::string title;
  std::string detail;
  Tone tone = Tone::working;
  bool offerBind = false;                // the Bind action is offered
  std::optional<std::string> bindingID;  // the owner panel's
  friend bool operator==(const VelmoIDCard&, const VelmoIDCard&) = default;

  static VelmoIDCard derive(const OwnerPanel& owner);
};

}  // namespace vk

#endif  // DESKTOP_CORE_VELMO_ID_CARD_H_
