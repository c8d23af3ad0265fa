#!/usr/bin/env python3
"""Start-up detection, end to end: the built door for a remote ANSI caller on a
pty, the caller's terminal answering every query at once. Reports the time from
the door's first query byte to the first byte of the menu screen (its clear),
for a terminal that does not speak RIPscrip (it reports its cursor position
only) and for a RIPscrip terminal (it also sends its identification), as the
median and the largest of RUNS starts. Run by hand:

    bench/detect_bench.py [BUILD_DIR] [RUNS] [--binary PATH]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing); RUNS defaults to 10. --binary runs another build of the door against
the same board (an older one, for a before-and-after figure).
"""
import os
import statistics
import sys
import tempfile
import time

import door_bench

RIP_QUERY = b"\x1b[!"
POSITION_QUERY = b"\x1b[6n"
CLEAR = b"\x1b[2J"
RIP_ID = b"RIPSCRIP015410"


def first_menu_byte(binary, work, rip):
    """Seconds from the first query byte to the clear that starts the menu."""
    door = door_bench.Door(binary, work)
    try:
        queried = None
        answered = 0
        rip_answered = False
        deadline = time.monotonic() + 30
        while CLEAR not in door.seen:
            if time.monotonic() > deadline:
                raise TimeoutError("no menu")
            new = door.pump(0.5)
            if queried is None and (RIP_QUERY in door.seen or POSITION_QUERY in door.seen):
                queried = time.monotonic()
            # The terminal answers each query as soon as it has it.
            if rip and not rip_answered and RIP_QUERY in door.seen:
                rip_answered = True
                door.send(RIP_ID)
            while door.seen.count(POSITION_QUERY) > answered:
                answered += 1
                door.send(b"\x1b[5;1R")
            del new
        return time.monotonic() - queried
    finally:
        door.finish()


def main():
    args = [a for a in sys.argv[1:]]
    binary = None
    if "--binary" in args:
        at = args.index("--binary")
        binary = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    build_dir = os.path.abspath(args[0]) if args else os.path.join(door_bench.TOP,
                                                                    "build/release")
    runs = int(args[1]) if len(args) > 1 else 10
    door_bench.build(build_dir)
    binary = binary or os.path.join(build_dir, "src", "ganvix")
    with tempfile.TemporaryDirectory() as work:
        door_bench.make_board(build_dir, work, 50)
        print(f"door: {binary}")
        for name, rip in (("ANSI terminal, no RIPscrip", False), ("RIPscrip terminal", True)):
            times = [first_menu_byte(binary, work, rip) for _ in range(runs)]
            print(f"{name:28s} first menu byte after the query: "
                  f"median {statistics.median(times) * 1000:7.1f} ms, "
                  f"max {max(times) * 1000:7.1f} ms ({runs} runs)")


if __name__ == "__main__":
    main()
