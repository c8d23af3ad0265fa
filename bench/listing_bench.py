#!/usr/bin/env python3
"""How fast a long listing reaches a caller, end to end.

Runs the built door for a remote caller on a pty over a generated board and has
it list every user (V), answering each pager prompt at once, as a caller whose
terminal keeps up would. The rate is the caller's bytes from the V to the end
of the list over the time they took, headless and with the sysop's view on a
second pty; the anchor is another process writing 4 KB blocks to a pty, read
the same way, in the same run. The caller on a socket, plain and speaking
telnet (IAC doubling, CR NUL, option answers in the host line), is measured
headless too: the telnet layer is to cost no more than 10% against the plain
socket. Run by hand:

    bench/listing_bench.py [BUILD_DIR] [USERS] [PASSES]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing). USERS defaults to 20000, PASSES to 2; the figures are medians.
"""
import os
import shutil
import statistics
import sys
import tempfile

import door_bench

END_OF_LIST = b"End of search..."
TARGETS = {"headless": 0.40, "view": 0.25}
TELNET_TARGET = 0.90  # telnet socket against plain socket


def listing(binary, work, view, line="pty"):
    door = door_bench.Door(binary, work, view=view, line=line)
    try:
        door.at_menu()
        seconds, received, pages = door_bench.run_paged(door, b"V", END_OF_LIST)
        door.wait_for(b"Press any key")
        door.settle(0.1)
        door.send(b" ")
        door.at_menu()
    finally:
        door.finish()
    return received / seconds, received, pages


def main():
    build_dir = door_bench.build_dir_from_argv(1)
    users = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    passes = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    door_bench.build(build_dir)
    binary = os.path.join(build_dir, "src", "ganvix")
    work = tempfile.mkdtemp(prefix="ganvix-listing-")
    try:
        door_bench.make_board(build_dir, work, users)
        rates = {"anchor": [], "headless": [], "view": [], "socket": [], "telnet": []}
        sizes = {}
        for _ in range(passes):
            rates["anchor"].append(door_bench.raw_pty_rate())
            for kind in ("headless", "view"):
                rate, received, pages = listing(binary, work, kind == "view")
                rates[kind].append(rate)
                sizes[kind] = (received, pages)
            for kind in ("socket", "telnet"):
                rate, received, pages = listing(binary, work, False, line=kind)
                rates[kind].append(rate)
                sizes[kind] = (received, pages)
        anchor = statistics.median(rates["anchor"])
        print(f"V over {users} users, every pager prompt answered at once "
              f"(medians of {passes} passes)")
        print(f"  4 KB writes to a pty (anchor)  {anchor / 1e6:8.1f} MB/s")
        for kind in ("headless", "view"):
            rate = statistics.median(rates[kind])
            received, pages = sizes[kind]
            label = "headless" if kind == "headless" else "with the sysop's view"
            print(f"  door, {label:22s} {rate / 1e6:8.1f} MB/s  ratio {rate / anchor:5.3f} "
                  f"(target {TARGETS[kind]:.2f}; {received} bytes, {pages} pages)")
        plain = statistics.median(rates["socket"])
        telnet = statistics.median(rates["telnet"])
        for kind, rate in (("socket", plain), ("telnet", telnet)):
            received, pages = sizes[kind]
            label = "plain socket" if kind == "socket" else "telnet socket"
            print(f"  door, {label:22s} {rate / 1e6:8.1f} MB/s  ({received} bytes, {pages} pages)")
        print(f"  telnet against plain socket: ratio {telnet / plain:5.3f} "
              f"(target at least {TELNET_TARGET:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
