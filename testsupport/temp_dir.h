// A private temporary folder for one test, removed with everything in it when the value
// goes away. Used by one test thread.
#ifndef TESTSUPPORT_TEMP_DIR_H_
#define TESTSUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempDir {
 public:
  // Creates a fresh folder (mode 0700) under $TMPDIR, or /tmp when unset. Aborts the test
  // program when that is impossible: no test can run without it.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Reads the whole file into *content; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* content);
// The whole file's text; "" when it cannot be read.
std::string ReadText(const std::string& path);
// The newline-ended lines of text without their newlines; a last line with no newline yet
// (still being written) is left out.
std::vector<std::string> Lines(std::string_view text);
// Writes content to path (plain write, for preparing fixtures). False on failure.
bool WriteFile(const std::string& path, std::string_view content);
// A descriptor of this process that is open on the file at path; -1 when there is none.
int OpenDescriptorOn(const std::string& path);
// The names in the folder (without "." and ".."), sorted; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder);

}  // namespace testsupport

#endif  // TESTSUPPORT_TEMP_DIR_H_
