// The process table's reader of /proc/<pid>/cmdline on any bytes. Beyond not crashing: the
// elements joined back, each ended by its NUL, give the bytes again (with the NUL that a
// rewritten last element may lack). A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/process_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> argv = vk::splitCmdline(bytes);
  std::string joined;
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) std::abort();
    joined += arg;
    joined += '\0';
  }
  std::string expected(bytes);
  if (!expected.empty() && expected.back() != '\0') expected += '\0';
  if (joined != expected) std::abort();
  return 0;
}
