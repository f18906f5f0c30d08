// Runs every file of one or more seed corpus folders through a fuzz target once, so the
// corpus is exercised by the ordinary test run (and under the sanitizers) without libFuzzer.
// Each folder must hold at least one seed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR...\n", argv[0]);
    return 2;
  }
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    int in_folder = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
      if (!entry.is_regular_file()) continue;
      // Read in one go: seeds grown to a cap of many megabytes are read byte by byte slowly.
      std::vector<char> bytes(entry.file_size());
      std::ifstream in(entry.path(), std::ios::binary);
      if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], entry.path().c_str());
        return 1;
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++in_folder;
    }
    if (in_folder == 0) {
      std::fprintf(stderr, "%s: no seeds in %s\n", argv[0], argv[i]);
      return 1;
    }
    count += in_folder;
  }
  // An empty input is always worth one run.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::printf("%d corpus inputs ran\n", count);
  return count > 0 ? 0 : 1;
}
