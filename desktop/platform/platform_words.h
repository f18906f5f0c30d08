// The words of the app's own texts that name the platform it runs on, in one table: a text
// is written once with placeholders and `platformText` fills them in. Outside text (what the
// daemon or a peer sent) never goes through here. Header only and free of dependencies, so
// the Qt-free core may use it too.
//
//   {this Mac} {This Mac} {this Mac's} {This Mac's}   the computer the app runs on
//   {Mac}                                             the platform, as the network opens to it
//   {data root}                                       the data folders' parent, as people read it
//   {resources}                                       the bundle's folder of presets, from its root
#ifndef DESKTOP_PLATFORM_PLATFORM_WORDS_H_
#define DESKTOP_PLATFORM_PLATFORM_WORDS_H_

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace vk {

#if defined(__APPLE__)
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPlatformWords = {{
    {"{this Mac's}", "this Mac's"},
    {"{This Mac's}", "This Mac's"},
    {"{this Mac}", "this Mac"},
    {"{This Mac}", "This Mac"},
    {"{Mac}", "Mac"},
    {"{data root}", "~/Library/Application Support"},
    {"{resources}", "Contents/Resources"},
}};
#else
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPlatformWords = {{
    {"{this Mac's}", "this computer's"},
    {"{This Mac's}", "This computer's"},
    {"{this Mac}", "this computer"},
    {"{This Mac}", "This computer"},
    {"{Mac}", "Linux"},
    {"{data root}", "~/.local/share"},
    {"{resources}", "share/velmo-korvex"},
}};
#endif

// The platform names of the build targets, for texts that show a platform.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPlatformNames = {{
    {"darwin/arm64", "macOS · Apple Silicon"},
    {"darwin/amd64", "macOS · Intel"},
    {"linux/amd64", "Linux · x86-64"},
    {"linux/arm64", "Linux · ARM64"},
}};

// The build target this app runs on, in Go's <os>/<arch> names (the daemon's platform).
#if defined(__APPLE__) && defined(__aarch64__)
inline constexpr std::string_view kBuildPlatform = "darwin/arm64";
#elif defined(__APPLE__) && defined(__x86_64__)
inline constexpr std::string_view kBuildPlatform = "darwin/amd64";
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr std::string_view kBuildPlatform = "linux/amd64";
#elif defined(__linux__) && defined(__aarch64__)
inline constexpr std::string_view kBuildPlatform = "linux/arm64";
#else
#error "unsupported build target: name its <os>/<arch> platform here"
#endif

// `text` with every placeholder of the table replaced by its word.
inline std::string platformText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '{') {
      for (const auto& [placeholder, word] : kPlatformWords) {
        if (text.substr(i, placeholder.size()) == placeholder) {
          out.append(word);
          i += placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

}  // namespace vk

#endif  // DESKTOP_PLATFORM_PLATFORM_WORDS_H_
