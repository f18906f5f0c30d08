// The app's one status scale and the main window's tabs. Plain values, any thread.
#ifndef DESKTOP_CORE_TONE_H_
#define DESKTOP_CORE_TONE_H_

#include <array>
#include <optional>
#include <string_view>

namespace vk {

// Severity and colour class of every status line, pill and card, mildest first.
enum class Tone { good, working, warning, bad };

// What a tone says about the state its headline names, in words for those who cannot see the
// colour: "good", "needs attention", "problem", and for the grey tone, which marks idle states
// ("Not joined") as well as ongoing ones, "in progress" only for a headline that ends in the
// ongoing state's "…" and "neutral" for the others.
std::string_view toneMeaning(Tone tone, std::string_view headline);

// The main window's seven tabs, in their order in the window.
enum class AppTab { overview, node, network, capabilities, contribution, activity, settings };

inline constexpr std::array<AppTab, 7> kAllTabs = {
    AppTab::overview,     AppTab::node,     AppTab::network, AppTab::capabilities,
    AppTab::contribution, AppTab::activity, AppTab::settings};

// The case's name ("overview" …).
std::string_view rawValue(AppTab tab);
// The tab whose name is exactly `raw`, or none.
std::optional<AppTab> appTabFrom(std::string_view raw);

}  // namespace vk

#endif  // DESKTOP_CORE_TONE_H_
