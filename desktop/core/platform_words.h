// The words of the app's own texts that name the platform it runs on, in one table: a text
// is written once with placeholders and `platformText` fills them in. Outside text (what the
// daemon or a peer sent) never goes through here. Header only and free of dependencies: it
// is product wording, chosen by the build's target, and the Qt-free core words its texts with it.
//
//   {this Mac} {This Mac} {this Mac's} {This Mac's}   the computer the app runs on
//   {Mac}                                             the platform, as the network opens to it
//   {macOS}                                           the operating system, by its name
//   {data root}                                       the data folders' parent, as people read it
//   {resources}                                       the bundle's folder of presets, from its root
//   {signing: …}                                      the lines on how this copy is signed
//   {login item waiting}                              a login item the user must allow first
//   {disk image}                                      what a newer version of the app comes in
//   {install alert}                                   the install alert's advice; it may name
//                                                     {install root}, which its caller fills in
#ifndef DESKTOP_CORE_PLATFORM_WORDS_H_
#define DESKTOP_CORE_PLATFORM_WORDS_H_

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace vk {

#if defined(__APPLE__)
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kPlatformWords = {{
    {"{this Mac's}", "this Mac's"},
    {"{This Mac's}", "This Mac's"},
    {"{this Mac}", "this Mac"},
    {"{This Mac}", "This Mac"},
    {"{Mac}", "Mac"},
    {"{macOS}", "macOS"},
    {"{data root}", "~/Library/Application Support"},
    {"{resources}", "Contents/Resources"},
    {"{signing: distribution}", "Signed with Apple Developer ID"},
    {"{signing: notarized}", "Notarized by Apple"},
    {"{signing: not checked}", "Gatekeeper status not checked"},
    {"{signing: accepted}", "Gatekeeper accepted"},
    {"{signing: not accepted}", "Gatekeeper did not accept this copy"},
    {"{signing: development}", "Signed with a development certificate (not Apple Developer ID)"},
    {"{signing: local}", "Local developer build (not signed with Apple Developer ID)"},
    {"{login item waiting}", "waiting for approval in System Settings → Login Items"},
    {"{disk image}", "disk image"},
    {"{install alert}",
     "Velmo Korvex runs from your Applications folder. Drag Velmo Korvex from this disk image to "
     "Applications, choose Replace if you are asked, then open it from Applications."},
}};
#else
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kPlatformWords = {{
    {"{this Mac's}", "this computer's"},
    {"{This Mac's}", "This computer's"},
    {"{this Mac}", "this computer"},
    {"{This Mac}", "This computer"},
    {"{Mac}", "Linux"},
    {"{macOS}", "Linux"},
    {"{data root}", "~/.local/share"},
    {"{resources}", "share/velmo-korvex"},
    // Linux has no code-signing policy that could check a signature, so these lines say what
    // the build is and never that a signature was found valid.
    {"{signing: distribution}", "Release build for distribution"},
    {"{signing: notarized}", "Notarized by the publisher"},
    {"{signing: not checked}", "Code signature not checked (Linux has no code-signing check)"},
    {"{signing: accepted}", "Code-signing check accepted"},
    {"{signing: not accepted}", "Code-signing check did not accept this copy"},
    {"{signing: development}", "Development build (not a release build)"},
    {"{signing: local}", "Local developer build (not signed)"},
    {"{login item waiting}", "switched off in the desktop's startup applications settings"},
    // The app comes as an install tree, not in an image to mount.
    {"{disk image}", "release"},
    {"{install alert}",
     "Velmo Korvex runs from {install root}. Install Velmo Korvex there from this read-only "
     "copy, replacing the older install if there is one, then open it from {install root}."},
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

#endif  // DESKTOP_CORE_PLATFORM_WORDS_H_
