#!/usr/bin/env python3
"""The three searches over a large board when nothing matches: N, C and S for
a remote caller on a pty, timed from the Enter to "No Record Found" (the
whole file read, no row written); and V, every user listed with each pager
prompt answered at once, from the V to the end of the list. The user file is a generated board that
nobody has written for more than a second, as a board's file between logons.
With --before, a second build of the door (another commit) runs on the same
file in the same run, the two alternating, round after round; medians.

    bench/list_search_bench.py [BUILD_DIR] [--before BUILD_DIR] [--users N] [--rounds R]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing); USERS defaults to 100000, ROUNDS to 5.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

import door_bench

SEARCHES = (
    (b"N", b"Name ", b"qxqzzq"),
    (b"C", b"City ", b"qxqzzq"),
    (b"S", b"Name ", b"Qxqzzq"),  # SoundEx Q222: no generated name has it
)
NOTHING_FOUND = b"No Record Found"
END_OF_LIST = b"End of search..."


def quiet(path):
    """Waits (bounded) until the file's times are a whole second in the past."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        st = os.stat(path)
        if int(max(st.st_mtime, st.st_ctime)) < int(time.time()):
            return
        time.sleep(0.05)
    raise TimeoutError("the user file does not go quiet")


def one_round(binary, work):
    """Milliseconds of each search, in SEARCHES' order."""
    door = door_bench.Door(binary, work)
    times = []
    try:
        door.at_menu()
        for command, prompt, text in SEARCHES:
            door.mark()
            door.send(command)
            door.wait_for(prompt)
            door.settle(0.05)
            door.send(text)
            door.wait_for(text)
            door.settle(0.05)
            door.mark()
            start = time.monotonic()
            door.send(b"\r")
            end = door.wait_for(NOTHING_FOUND, timeout=120)
            times.append((end - start) * 1000)
            door.at_menu()
        door.mark()
        seconds, _, _ = door_bench.run_paged(door, b"V", END_OF_LIST)
        times.append(seconds * 1000)
        door.send(b" ")
        door.at_menu()
    finally:
        door.finish()
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default=os.path.join(door_bench.TOP,
                                                                    "build/release"))
    parser.add_argument("--before", help="a second build directory, run alternately")
    parser.add_argument("--users", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    builds = [("door", os.path.abspath(args.build_dir))]
    if args.before:
        builds.append(("before", os.path.abspath(args.before)))
    for _, build_dir in builds:
        door_bench.build(build_dir)
    work = tempfile.mkdtemp(prefix="ganvix-list-search-")
    try:
        door_bench.make_board(builds[0][1], work, args.users)
        quiet(os.path.join(work, "board", "MWORK", "USERS.DAT"))
        rows = [f"{c.decode()} {t.decode():8s}" for c, _, t in SEARCHES] + ["V (all)   "]
        results = {name: [[] for _ in rows] for name, _ in builds}
        for _ in range(args.rounds):
            for name, build_dir in builds:
                for i, ms in enumerate(one_round(os.path.join(build_dir, "src", "ganvix"), work)):
                    results[name][i].append(ms)
        print(f"N, C and S finding nothing over {args.users} users, from the Enter to"
              f" \"No Record Found\" (V: the whole list), medians of {args.rounds} rounds"
              " (target for N, C and S: under 60 ms):")
        for i, row in enumerate(rows):
            line = f"  {row}"
            for name, _ in builds:
                times = results[name][i]
                line += (f"  {name} {statistics.median(times):7.1f} ms"
                         f" ({min(times):.1f}-{max(times):.1f})")
            print(line)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
