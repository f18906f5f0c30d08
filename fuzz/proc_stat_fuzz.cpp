// The process table's reader of /proc/<pid>/stat on any text. Beyond not crashing: a line
// joined from fields, with the input as its command name (which may hold blanks, ")" and
// newlines), splits back into those fields. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/platform/process_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vk::ProcessInfo read;
  vk::parseProcStat(text, &read);

  vk::ProcessInfo info;
  info.pid = 4242;
  info.parent = static_cast<pid_t>(size % 32768) + 1;
  info.startTicks = std::uint64_t{size} * 1000003;
  info.zombie = size % 2 == 1;
  // Fields 3 to 22: the state, the parent, seventeen others and the start time.
  std::string line = std::to_string(info.pid) + " (" + std::string(text) + ") " +
                     (info.zombie ? "Z " : "S ") + std::to_string(info.parent);
  for (int field = 5; field < 22; ++field) line += " " + std::to_string(field);
  line += " " + std::to_string(info.startTicks) + " 0 0\n";
  vk::ProcessInfo back;
  if (!vk::parseProcStat(line, &back)) std::abort();
  if (back.pid != info.pid || back.parent != info.parent || back.startTicks != info.startTicks ||
      back.zombie != info.zombie) {
    std::abort();
  }
  return 0;
}
