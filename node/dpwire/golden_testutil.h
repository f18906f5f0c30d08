// The golden vector files in testdata/golden, which an independent implementation wrote:
// their paths in the source tree and their JSON. Test code only (needs VK_SOURCE_DIR).
#ifndef NODE_DPWIRE_GOLDEN_TESTUTIL_H_
#define NODE_DPWIRE_GOLDEN_TESTUTIL_H_

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

namespace dpwire {

// The path of testdata/golden/<file> in the source tree.
inline std::string goldenPath(std::string_view file) {
  return std::string(VK_SOURCE_DIR) + "/testdata/golden/" + std::string(file);
}

// The whole vector file. When it cannot be read or is not JSON the test fails and the
// answer is an empty object, so every section read from it is missing.
inline nlohmann::json loadGolden(std::string_view file) {
  const std::string path = goldenPath(file);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return nlohmann::json::object();
  }
  std::stringstream body;
  body << in.rdbuf();
  nlohmann::json doc = nlohmann::json::parse(body.str(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    ADD_FAILURE() << path << " is not valid JSON";
    return nlohmann::json::object();
  }
  return doc;
}

}  // namespace dpwire

#endif  // NODE_DPWIRE_GOLDEN_TESTUTIL_H_
