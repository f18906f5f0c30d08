/*
 * Turns a control plane's env, base URL and key sets into the two JSON preset documents, then
 * writes them and a copy of the test CA's PEM into a folder. PresetValuesFor takes a snapshot of
 * cp. The JSON builders render that snapshot with keys in insertion order. WritePresets reads the
 * CA file first, then writes network.json, probe-network.json and ca.pem in that order, stopping
 * at the first failure.
 */
#include "devnet/presets.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace devnet {
namespace {

base::Error writeFile(const std::string& path, const std::string& content) {
  // trunc replaces any earlier preset at the same path instead of appending to it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // The stream is checked only after close, so a failed open, a failed write or a failed final
  // flush all show up as one failure.
  if (!out) return base::Error::New("devnet: cannot write " + path + ": " + std::strerror(errno));
  return {};
}

base::Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a failure to open is reported; the whole file is then read into memory.
  if (!in.is_open()) return base::Error::New("devnet: cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ordered_json keeps keys in the order they were set. dump(2) indents by two spaces, and the added
// line feed ends the file.
std::string dump(const nlohmann::ordered_json& doc) { return doc.dump(2) + "\n"; }

}  // namespace

PresetValues PresetValuesFor(const ControlPlane& cp) {
  PresetValues v;
  v.env = cp.env();
  v.control = cp.BaseUrl();
  v.directory_keys = cp.directory_keys().KeySetText();
  v.probe_keys = cp.probe_keys().KeySetText();
  v.registry = cp.BaseUrl();
  v.binding_page = cp.BaseUrl() + "/bind";
  return v;
}

std::string NetworkPresetJSON(const PresetValues& v) {
  nlohmann::ordered_json doc;
  doc["schema"] = kNetworkPresetSchema;
  doc["name"] = v.name;
  doc["network"] = v.network;
  doc["env"] = v.env;
  doc["control"] = v.control;
  doc["directory_keys"] = v.directory_keys;
  // An empty value leaves its key out entirely rather than writing an empty string. The tests
  // clear registry and binding_page together to turn owner binding off.
  if (!v.registry.empty()) doc["registry"] = v.registry;
  if (!v.binding_page.empty()) doc["binding_page"] = v.binding_page;
  return dump(doc);
}

std::string ProbePresetJSON(const PresetValues& v) {
  nlohmann::ordered_json doc;
  doc["schema"] = kProbePresetSchema;
  doc["env"] = v.env;
  doc["control"] = v.control;
  doc["probe_keys"] = v.probe_keys;
  doc["directory_keys"] = v.directory_keys;
  return dump(doc);
}

base::Result<PresetFiles> WritePresets(const PresetValues& v, const std::string& ca_pem,
                                       const std::string& dir) {
  PresetFiles files{dir + "/network.json", dir + "/probe-network.json", dir + "/ca.pem"};
  // The CA file is read before anything is written, so a missing CA leaves the folder untouched.
  base::Result<std::string> pem = readFile(ca_pem);
  if (!pem.ok()) return pem.error();
  // If dir does not exist, this first write fails and the other two files are never attempted.
  if (base::Error err = writeFile(files.network, NetworkPresetJSON(v)); err) return err;
  if (base::Error err = writeFile(files.probe_network, ProbePresetJSON(v)); err) return err;
  if (base::Error err = writeFile(files.ca, *pem); err) return err;
  return files;
}

base::Result<PresetFiles> WritePresets(const ControlPlane& cp, const std::string& dir) {
  return WritePresets(PresetValuesFor(cp), cp.ca().ca_file(), dir);
}

}  // namespace devnet
