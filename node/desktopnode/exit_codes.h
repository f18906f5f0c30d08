// The daemon's exit codes, shared by the entry and the modes it runs (the self-check among
// them). Constants only; any thread.
#ifndef NODE_DESKTOPNODE_EXIT_CODES_H_
#define NODE_DESKTOPNODE_EXIT_CODES_H_

namespace desktopnode {

inline constexpr int kExitOK = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAnotherNode = 3;

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_EXIT_CODES_H_
