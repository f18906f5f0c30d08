#include "desktop/core/presets.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <span>

#include "desktop/core/platform_words.h"

namespace vk {
namespace {

using nlohmann::json;

// What tells the two preset files apart in the loader and its texts.
struct PresetKind {
  std::string_view title;  // as the texts name the file
  std::string_view schema;
  std::string_view fileName;
  std::span<const std::string_view> keys;  // the required text keys, `schema` first
};

constexpr std::array<std::string_view, 5> kNetworkKeys = {"schema", "name", "network", "env",
                                                          "control"};
constexpr std::array<std::string_view, 5> kProbeKeys = {"schema", "env", "control", "probe_keys",
                                                        "directory_keys"};

constexpr PresetKind kNetworkKind{"network preset", kNetworkPresetSchema, "network.json",
                                  kNetworkKeys};
constexpr PresetKind kProbeKind{"probe.v1 preset", kProbePresetSchema, "probe-network.json",
                                kProbeKeys};

std::string missingText(const PresetKind& kind) {
  return platformText("This app bundle has no " + std::string(kind.title) + " ({resources}/" +
                      std::string(kind.fileName) + ").");
}

std::string unreadableText(const PresetKind& kind, const std::string& why) {
  return "The " + std::string(kind.title) + " could not be read: " + why;
}

std::string wrongSchemaText(const PresetKind& kind, const std::string& schema) {
  return "The " + std::string(kind.title) + " is " +
         (schema.empty() ? std::string("of no known schema") : schema) + ", not " +
         std::string(kind.schema) + ".";
}

// The parser's failure in a few fixed words and a position. The parser's own message quotes
// the bytes it last read, which have no place in a message to the user.
std::string parseFailure(const std::string& bytes, std::size_t parserByte) {
  const bool blank = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  });
  if (blank) return "the file is empty.";
  // The parser counts from 1 and names the byte after the last one when the text ends.
  const std::size_t at = std::min(parserByte == 0 ? 0 : parserByte - 1, bytes.size());
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (bytes[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  const std::size_t column = at - lineStart + 1;
  const std::string where = "line " + std::to_string(line) + ", column " + std::to_string(column);
  if (at >= bytes.size()) return "it is not valid JSON: the text ends early (" + where + ").";
  return "it is not valid JSON (error at " + where + ").";
}

// The file's bytes as a JSON value, or why they are not JSON.
std::variant<json, std::string> parseJson(const std::string& bytes) {
  try {
    return json::parse(bytes);
  } catch (const json::parse_error& e) {
    return parseFailure(bytes, e.byte);
  } catch (const json::exception&) {
    return std::string("it is not valid JSON.");
  }
}

struct PresetObject {
  json value;
  std::string path;
};

// The preset's object with every required key holding text, and the file it came from; or
// the user-facing reason why the file is not such a preset.
std::variant<PresetObject, std::string> readPreset(const PresetFile& file, const PresetKind& kind) {
  if (!file.path) return missingText(kind);
  if (!file.bytes) {
    return unreadableText(
        kind, file.readError.empty() ? std::string("the file could not be read.") : file.readError);
  }
  auto parsed = parseJson(*file.bytes);
  if (auto* why = std::get_if<std::string>(&parsed)) return unreadableText(kind, *why);
  json& value = std::get<json>(parsed);
  if (!value.is_object()) {
    return unreadableText(kind,
                          "it holds a JSON " + std::string(value.type_name()) + ", not an object.");
  }
  const auto schema = value.find("schema");
  const std::string named =
      schema != value.end() && schema->is_string() ? schema->get<std::string>() : std::string();
  if (named != kind.schema) return wrongSchemaText(kind, named);
  // The file names the right schema but does not hold what that schema requires: a broken
  // file rather than a foreign one, so it is reported as unreadable, naming the key.
  for (const std::string_view key : kind.keys) {
    const auto it = value.find(key);
    if (it == value.end()) {
      return unreadableText(kind, "its \"" + std::string(key) + "\" is missing.");
    }
    if (!it->is_string()) {
      return unreadableText(kind, "its \"" + std::string(key) + "\" is not text.");
    }
  }
  return PresetObject{std::move(value), *file.path};
}

std::string text(const json& object, std::string_view key) {
  return object.find(key)->get<std::string>();
}

// The network preset file's own directory_keys, when it still holds them as text.
std::optional<std::string> rawDirectoryKeys(const PresetFile& networkFile) {
  if (!networkFile.path || !networkFile.bytes) return std::nullopt;
  auto parsed = parseJson(*networkFile.bytes);
  const json* value = std::get_if<json>(&parsed);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  const auto keys = value->find("directory_keys");
  if (keys == value->end() || !keys->is_string()) return std::nullopt;
  return keys->get<std::string>();
}

// The number of characters (code points) in valid UTF-8 text.
std::size_t characterCount(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The byte offset of character `n` of valid UTF-8 text (its size when n is past the end).
std::size_t characterOffset(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (seen == n) return i;
    ++seen;
  }
  return s.size();
}

std::string shortKey(std::string_view key) {
  constexpr std::size_t kLongest = 26, kHead = 18, kTail = 4;
  const std::size_t count = characterCount(key);
  if (count <= kLongest) return std::string(key);
  return std::string(key.substr(0, characterOffset(key, kHead))) + "…" +
         std::string(key.substr(characterOffset(key, count - kTail)));
}

std::string_view trimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string signerPieceLabel(std::string_view piece) {
  std::string_view entry = trimBlanks(piece);
  entry.remove_prefix(std::min(entry.find_first_not_of('='), entry.size()));
  const auto equals = entry.find('=');
  if (equals != std::string_view::npos) {
    const std::string_view name = entry.substr(0, equals);
    const std::string_view key = entry.substr(equals + 1);
    if (!name.empty() && !key.empty()) return std::string(name) + " · " + shortKey(key);
  }
  return std::string(piece);
}

}  // namespace

std::variant<LoadedPreset<NetworkPreset>, std::string> NetworkPreset::load(const PresetFile& file) {
  auto read = readPreset(file, kNetworkKind);
  if (auto* why = std::get_if<std::string>(&read)) return std::move(*why);
  auto& [object, path] = std::get<PresetObject>(read);
  return LoadedPreset<NetworkPreset>{
      NetworkPreset{text(object, "schema"), text(object, "name"), text(object, "network"),
                    text(object, "env"), text(object, "control")},
      std::move(path)};
}

std::variant<LoadedPreset<ProbePreset>, std::string> ProbePreset::load(
    const PresetFile& file, const NetworkPreset& network, const PresetFile& networkFile) {
  auto read = readPreset(file, kProbeKind);
  if (auto* why = std::get_if<std::string>(&read)) return std::move(*why);
  auto& [object, path] = std::get<PresetObject>(read);
  ProbePreset preset{text(object, "schema"), text(object, "env"), text(object, "control"),
                     text(object, "probe_keys"), text(object, "directory_keys")};
  const bool sameNetwork = preset.env == network.env && preset.control == network.control &&
                           rawDirectoryKeys(networkFile) == preset.directoryKeys;
  if (!sameNetwork) {
    return std::string("The probe.v1 preset names another network than the app's network preset.");
  }
  return LoadedPreset<ProbePreset>{std::move(preset), std::move(path)};
}

std::string ProbePreset::signerLabel() const {
  std::string label;
  std::string_view keys = probeKeys;
  while (true) {
    const auto comma = keys.find(',');
    const std::string_view piece = keys.substr(0, comma);
    if (!piece.empty()) {
      if (!label.empty()) label += ", ";
      label += signerPieceLabel(piece);
    }
    if (comma == std::string_view::npos) break;
    keys.remove_prefix(comma + 1);
  }
  return label;
}

}  // namespace vk
