// Steps of the owner-binding and contribution flows for the views' tests and the screenshot
// program, on a ModelFixture whose daemon runs: status documents with the role blocks, and
// the way to a checked binding request the confirmation sheet shows. Header only; the test's
// GUI thread.
#ifndef DESKTOP_TESTING_BINDING_FLOW_H_
#define DESKTOP_TESTING_BINDING_FLOW_H_

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/testing/model_fixture.h"

namespace vk::apptest {

inline constexpr const char* kStatement = "velmo-bind-v1.eyJ0ZXN0IjoiYmluZGluZyJ9.c2lnbmF0dXJl";

// The running, connected node's document with these role blocks (null leaves one out).
inline nlohmann::json roleStatus(nlohmann::json contribution, nlohmann::json owner) {
  nlohmann::json doc = runningStatus();
  if (!contribution.is_null()) doc["contribution"] = std::move(contribution);
  if (!owner.is_null()) doc["owner"] = std::move(owner);
  return doc;
}

// The fixture's wall clock in whole Unix seconds.
inline std::int64_t wallSeconds(ModelFixture& fixture) {
  return std::chrono::duration_cast<std::chrono::seconds>(fixture.clock().now().time_since_epoch())
      .count();
}

// Reviews `statement` and answers the inspect with `preview` (given the inspect's id); true
// once the model holds the confirmation. `preview` null: a ready preview expiring 10 minutes
// from the fixture's wall clock.
template <typename Preview>
bool reachConfirmation(ModelFixture& fixture, Preview preview,
                       const std::string& statement = kStatement) {
  AppModel& model = fixture.model();
  if (!model.reviewBinding(statement) || !model.pendingInspect()) return false;
  const std::string id = model.pendingInspect()->id;
  fixture.showStatus(roleStatus(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
                                ownerBlock("NOT_BOUND", preview(id))));
  return model.confirmation().has_value();
}

inline bool reachConfirmation(ModelFixture& fixture) {
  const std::int64_t expires = wallSeconds(fixture) + 600;
  return reachConfirmation(fixture,
                           [&](const std::string& id) { return readyPreview(id, expires); });
}

}  // namespace vk::apptest

#endif  // DESKTOP_TESTING_BINDING_FLOW_H_
