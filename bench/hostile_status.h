// Status documents just under the app's 2 MiB read cap that a faulty daemon or a hostile one
// in its place could write: thousands of peers, thousands of activity entries, a network
// error text of megabytes, a network name of half a million characters without a break. Each
// is the long-running node of long_running_status.h with one part grown, made by the
// daemon's own encoder, and its reads follow one another as the app's poll sees them: two
// seconds on, with new times only. Header only; any thread.
#ifndef BENCH_HOSTILE_STATUS_H_
#define BENCH_HOSTILE_STATUS_H_

#include <string>

#include "bench/long_running_status.h"
#include "node/desktopnode/status/status_document.h"

namespace bench {

enum class Hostile { peers, events, reason, name };
inline constexpr Hostile kAllHostile[] = {Hostile::peers, Hostile::events, Hostile::reason,
                                          Hostile::name};
inline constexpr const char* kHostileNames[] = {"peers3000", "events19500", "reason1.9MB",
                                                "name500k"};

inline constexpr int kHostilePeers = 3000;
inline constexpr int kHostileEvents = 19500;
inline constexpr std::size_t kHostileReasonBytes = 1900 * 1000;
inline constexpr std::size_t kHostileNameChars = 500 * 1000;

// The app reads no more of a status file.
inline constexpr std::size_t kReadCap = 2 * 1024 * 1024;

// Read number `read` of a poll that keeps reading the document of `kind`.
inline std::string hostileDocument(Hostile kind, int read = 0, std::int64_t pid = 0) {
  using namespace desktopnode;
  StatusParts p = longRunningParts();
  if (pid != 0) p.PID = pid;  // the writing daemon's, as for contributingNodeDocument
  p.Now = kNow + 2 * read;
  PeerTable peers = longRunningPeers();
  switch (kind) {
    case Hostile::peers: {
      const PeerState model = peers.begin()->second;
      peers.clear();
      for (int i = 0; i < kHostilePeers; ++i) {
        PeerState s = model;
        s.Record.NodeID = hexID(i);
        s.Record.Endpoint = "https://relay-" + std::to_string(i) + ".example.net:8443";
        s.Record.RTTMillis = 35 + i % 200;
        // Every third one fails a check, so the rows differ in dot and pill.
        if (i % 3 == 0) s.Record.Ready = "not_ready";
        peers.emplace(s.Record.NodeID, std::move(s));
      }
      p.Network.AdmittedNodes = kHostilePeers;
      break;
    }
    case Hostile::events:
      // The events fill the document: short messages, no peers.
      peers.clear();
      p.Activity.clear();
      for (int i = 0; i < kHostileEvents; ++i) {
        p.Activity.push_back(
            i % 2 == 0 ? Event{kNow - kHostileEvents + i, "peer",
                               "Verified " + hexID(i).substr(0, 6) + "\u2026" + hexID(i).substr(63)}
                       : Event{kNow - kHostileEvents + i, "network", "Network connected"});
      }
      break;
    case Hostile::reason: {
      p.Network.State = "degraded";
      const std::string sentence = "directory: fetch https://127.0.0.1:8443/v2/directory failed: ";
      while (p.Network.Reason.size() + sentence.size() < kHostileReasonBytes) {
        p.Network.Reason += sentence;
      }
      break;
    }
    case Hostile::name:
      p.Network.Name = std::string(kHostileNameChars, 'N');
      break;
  }
  return EncodeStatus(BuildStatus(p, peers, std::chrono::seconds(300)));
}

}  // namespace bench

#endif  // BENCH_HOSTILE_STATUS_H_
