// Makes the seeds near each fuzz target's input cap, which would be too big to keep among
// the committed ones, and writes the cap itself (the -max_len a fuzz run uses), so that
// size-driven faults are within the fuzzers' reach. Run at build time:
//
//   grow_seeds CORPUS_DIR OUT_DIR
//
// For each target in the table below: OUT_DIR/<name>.max_len holds the cap in decimal, and
// OUT_DIR/<name>/ holds a few seeds of exactly the cap: the largest committed seed of
// CORPUS_DIR/<name>/ padded with white space, and for JSON unending nesting, for text the
// seed repeated. Few, because the test suite replays them under the sanitizers. The output
// depends on the committed seeds only, so every build makes the same bytes.
#include <limits.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/platform/instance_wire.h"
#include "desktop/platform/signing_assessment.h"
#include "node/canonicalnode/nodebind/registry_client.h"
#include "node/canonicalnode/nodebind/request.h"
#include "node/desktopnode/follow/get_json.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/desktopnode/intake/command_intake.h"
#include "node/probenode/prober.h"
#include "node/wallet/key_file.h"

namespace {

namespace fs = std::filesystem;

// How the target's input begins and what it is.
enum class Shape {
  kText,     // the bytes are the input
  kJSON,     // a JSON document
  kAnswer,   // one byte picking the HTTP status, then the body (fuzz/scripted_answer.h)
  kLines,    // two bytes of reading settings, then lines (fuzz/command_line_fuzz.cpp)
  kSetting,  // one byte of settings for the target (how it reads, what it asks), then the bytes
};

struct Target {
  const char* name;
  std::size_t cap;  // the most input bytes the parser is ever handed
  Shape shape;
};

// An environment string, such as a locale name or the session bus address, is at most
// MAX_ARG_STRLEN (32 pages) long.
constexpr std::size_t kEnvironmentString = 32 * 4096;
// The app reads at most this much of the status document (kStatusCap in app_model.cpp).
constexpr std::size_t kStatusDocument = std::size_t{2} << 20;

// The caps are the limits the daemon and the app read their inputs with.
const Target kTargets[] = {
    // The rows of a relay's accounting answer, one a line; the answer's read limit.
    {"accounting_rows", desktopnode::kMaxAnswerBytes, Shape::kText},
    // Activity events come in the status document.
    {"activity_item", 1 + kStatusDocument, Shape::kSetting},
    // The app reads its presets with this limit (kPresetCap in start_preparation.cpp).
    {"app_presets", std::size_t{1} << 20, Shape::kJSON},
    // info.json's read limit (kInfoCap in bundle.cpp).
    {"bundle_info", std::size_t{64} << 10, Shape::kJSON},
    // The scanner takes messages as large as the protocol allows (kMaxMessage in
    // bus_wire.cpp, 128 MiB), but seeds of that size take many seconds each to replay under
    // the sanitizers: the stream stops at 4 MiB, as the largest inputs of the other targets do.
    {"bus_reply", 1 + (std::size_t{4} << 20), Shape::kSetting},
    {"command_line", 2 + desktopnode::kMaxCommandLine, Shape::kLines},
    {"directory", desktopnode::kMaxAnswerBytes, Shape::kJSON},
    // dpwire::IsEndpoint refuses anything longer (kMaxEndpointSize in canon.cpp).
    {"endpoint", 256, Shape::kText},
    // Arguments and environment values, cut at NUL bytes: one of them can be as long as the
    // kernel's MAX_ARG_STRLEN (32 pages of 4 KiB).
    {"flags", std::size_t{128} << 10, Shape::kText},
    // Both streams of the daemon's identity run, each kept up to its cap (kIdentityOutputCap
    // in identity_run.h), a NUL between them.
    {"identity_output", 2 + 2 * (std::size_t{64} << 10), Shape::kSetting},
    // An entry's read limit (kEntryCap in instance_entry.cpp).
    {"instance_entry", std::size_t{8} << 10, Shape::kJSON},
    // A name in a folder.
    {"instance_leftover", NAME_MAX, Shape::kText},
    {"instance_request", 1 + vk::kInstanceLineCap, Shape::kSetting},
    // Key texts and registry origins come in the network preset.
    {"keys", desktopnode::kMaxNetworkPresetBytes, Shape::kText},
    // owner.json's read limit (kOwnerFileCap in legacy_cleanup.cpp).
    {"legacy_install", std::size_t{64} << 10, Shape::kJSON},
    {"locale_name", kEnvironmentString, Shape::kText},
    {"network_preset", desktopnode::kMaxNetworkPresetBytes, Shape::kJSON},
    {"nodebind_request", nodebind::kMaxRequestLine, Shape::kText},
    {"peer_answers", 1 + desktopnode::kMaxAnswerBytes, Shape::kAnswer},
    // The pid file's read limit (kPidFileCap in node_files.cpp).
    {"pid_file", 4096, Shape::kText},
    {"probe_answer", probenode::kMaxAnswerBytes, Shape::kJSON},
    {"probe_records", probenode::kMaxAnswerBytes, Shape::kJSON},
    // The state file's read limit (kMaxStateBytes in state_file.cpp).
    {"probe_state", std::size_t{4} << 20, Shape::kJSON},
    // The read limits of /proc/<pid>/cmdline and /proc/<pid>/stat (process_table.cpp).
    {"proc_cmdline", std::size_t{4} << 20, Shape::kText},
    {"proc_stat", std::size_t{64} << 10, Shape::kText},
    {"registry_answer", 1 + nodebind::kMaxAnswerBody, Shape::kAnswer},
    {"registry_origin", desktopnode::kMaxNetworkPresetBytes, Shape::kText},
    {"session_bus", 1 + kEnvironmentString, Shape::kSetting},
    // Both streams of the assessment tool, each read up to its limit.
    {"signing_status", 1 + 2 * vk::SigningAssessmentLimits{}.output, Shape::kSetting},
    {"status_document", kStatusDocument, Shape::kJSON},
    {"strict_json", probenode::kMaxAnswerBytes, Shape::kJSON},
    {"wallet", wallet::kMaxKeyFileSize, Shape::kJSON},
    // An autostart entry's read limit (kEntryCap in xdg_autostart.cpp).
    {"xdg_autostart", std::size_t{64} << 10, Shape::kText},
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeAll(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The largest committed seed (the first by name among equals), empty when there is none.
std::string largestSeed(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::string best;
  for (const fs::path& f : files) {
    std::string bytes = readAll(f);
    if (bytes.size() > best.size()) best = std::move(bytes);
  }
  return best;
}

// body repeated and cut to exactly size bytes.
std::string repeatTo(std::string_view body, std::size_t size) {
  if (body.empty()) body = "a";
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(body.substr(0, size - out.size()));
  return out;
}

// How many bytes before the input proper set how the target reads it.
std::size_t headOf(Shape shape) {
  switch (shape) {
    case Shape::kText:
    case Shape::kJSON:
      return 0;
    case Shape::kAnswer:
    case Shape::kSetting:
      return 1;
    case Shape::kLines:
      return 2;
  }
  return 0;
}

// The seeds of one target, by file name.
std::vector<std::pair<std::string, std::string>> grow(const Target& t, const std::string& seed) {
  const std::size_t head = headOf(t.shape);
  std::string prefix = seed.substr(0, std::min(head, seed.size()));
  // Status 200 and an answer the server sent in full; reading settings of whole lines; the
  // target's first settings.
  if (prefix.size() < head) {
    prefix = t.shape == Shape::kAnswer  ? "0"
             : t.shape == Shape::kLines ? std::string(1, '\0') + "\xff"
                                        : std::string(1, '\0');
  }
  const std::string body = seed.substr(prefix.size());
  const std::size_t room = t.cap - prefix.size();

  std::vector<std::pair<std::string, std::string>> out;
  // White space after the document keeps it what it was, only longer: the full-size read.
  std::string padded = prefix + body.substr(0, room);
  padded.append(t.cap - padded.size(), t.shape == Shape::kLines ? '\n' : ' ');
  out.emplace_back("padded-to-cap", std::move(padded));
  if (t.shape == Shape::kJSON || t.shape == Shape::kAnswer) {
    // Arrays and objects opened and never closed, the answer of a hostile server.
    out.emplace_back("open-nesting-to-cap", prefix + repeatTo("[{\"a\":", room));
  } else {
    out.emplace_back("repeated-to-cap", prefix + repeatTo(body, room));
  }
  if (t.shape == Shape::kLines) {
    // One line of the whole cap, read all at once.
    out.emplace_back("one-long-line",
                     std::string(1, '\0') + "\xff" + repeatTo(body, room - 1) + "\n");
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path out = argv[2];
  for (const Target& t : kTargets) {
    const fs::path dir = out / t.name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "grow_seeds: %s: %s\n", dir.c_str(), ec.message().c_str());
      return 1;
    }
    for (const auto& [name, bytes] : grow(t, largestSeed(corpus / t.name))) {
      if (bytes.size() != t.cap) {
        std::fprintf(stderr, "grow_seeds: %s/%s is %zu bytes, not %zu\n", t.name, name.c_str(),
                     bytes.size(), t.cap);
        return 1;
      }
      if (!writeAll(dir / name, bytes)) return 1;
    }
    if (!writeAll(out / (std::string(t.name) + ".max_len"), std::to_string(t.cap) + "\n")) {
      return 1;
    }
  }
  return 0;
}
