#!/usr/bin/python3
"""Where a process's anonymous resident memory (RssAnon) sits, from /proc/<pid>/smaps: the
heap, thread stacks, other anonymous mappings, and the pages of each mapped file that the
process has written (a library's relocated data and its .bss count as anonymous too).

    anon_map.py PID [PID...]

Prints, per process, the groups in kB, largest first, and their sum (which is RssAnon).
"""

import collections
import os
import sys


def label(path):
    if path == "[heap]" or not path.startswith("[") and path:
        return "[heap]" if path == "[heap]" else os.path.basename(path)
    if path.startswith("[stack"):
        return "[stack] (the main thread's)"
    return path or "anonymous mappings (malloc arenas, thread stacks, mmap)"


def groups(pid):
    sums = collections.Counter()
    name = "?"
    for line in open("/proc/%d/smaps" % pid):
        parts = line.split()
        # A mapping's line: "start-end perms offset dev inode [path]"; the rest are "Key: n kB".
        if len(parts) >= 5 and "-" in parts[0] and not parts[0].endswith(":"):
            name = label(" ".join(parts[5:]))
        elif parts and parts[0] == "Anonymous:":
            sums[name] += int(parts[1])
    return sums


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for arg in sys.argv[1:]:
        pid = int(arg)
        sums = groups(pid)
        with open("/proc/%d/comm" % pid) as f:
            comm = f.read().strip()
        print("%s (pid %d): %d kB anonymous" % (comm, pid, sum(sums.values())))
        for name, kb in sums.most_common():
            if kb:
                print("  %7d kB  %s" % (kb, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
