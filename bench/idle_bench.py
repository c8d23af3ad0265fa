#!/usr/bin/env python3
"""What idle doors cost the host: N doors of remote callers wait at the menu
for a while; the benchmark reads each door's CPU time (schedstat) and context
switches (every wake-up of a process that blocks is one) from /proc before and
after. Run by hand:

    bench/idle_bench.py [BUILD_DIR] [DOORS] [SECONDS] [--view]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing), DOORS to 50, SECONDS to 120 (a window that holds each door's
timing moments: the next whole minute of its caller's time and the end of its
inactivity period). With --view each door also draws the
sysop's view on a pty of its own.

The doors are started one at a time, and each one's terminal queries (the
RIPscrip query, the cursor-position request and the character-set probe's two
requests) are answered as soon as they arrive, as a caller's terminal does:
an answer that comes after the door stopped waiting for it reads as keys at
the menu (the report's final R is "Return to BBS"). Only doors alive at the
menu count: just before the window and just after it, each door gets a key the
menu does not know and must draw its menu again. That key also starts the
door's inactivity count afresh, and so does one every KEEP_AWAKE seconds while
the others start, so that no door reaches the inactivity limit (three minutes)
before the window ends; a door that ended, or sent anything during the window, fails
the benchmark. The figures are shares of one core: the doors together, and
per door; the targets are 0.05% for one door, 0.1% for 50 doors together and
1% for 500.
"""
import os
import shutil
import sys
import tempfile
import time

import door_bench

UNKNOWN_KEY = b"X"  # no menu command: the menu is drawn again
KEEP_AWAKE = 60.0  # seconds between keys while the doors start


def target_for(doors):
    # 0.05% of a core for one door, 0.1% for 50 together, 1% for 500 together.
    if doors <= 1:
        return 0.0005
    if doors <= 50:
        return 0.001
    return 0.01


def at_menu_again(doors, when, older_than=None):
    """Each door (or each whose last key is older than older_than seconds)
    draws its menu again for a key the menu does not know; exits with an error
    naming the first that does not."""
    for number, door in enumerate(doors, 1):
        if older_than is not None and time.monotonic() - door.last_key < older_than:
            continue
        if door.process.poll() is not None:
            sys.exit(f"door {number} of {len(doors)} ended (exit code "
                     f"{door.process.returncode}) {when}")
        door.mark()
        door.send(UNKNOWN_KEY)
        door.last_key = time.monotonic()
        try:
            door.at_menu(timeout=30)
        except TimeoutError:
            sys.exit(f"door {number} of {len(doors)} did not draw its menu again {when}")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    view = "--view" in sys.argv
    build_dir = os.path.abspath(args[0]) if args else os.path.join(door_bench.TOP, "build/release")
    doors_wanted = int(args[1]) if len(args) > 1 else 50
    seconds = float(args[2]) if len(args) > 2 else 120.0
    door_bench.build(build_dir)
    binary = os.path.join(build_dir, "src", "ganvix")
    work = tempfile.mkdtemp(prefix="ganvix-idle-")
    doors = []
    try:
        door_bench.make_board(build_dir, work, 500)
        started = time.monotonic()
        for _ in range(doors_wanted):
            door = door_bench.Door(binary, work, view=view)
            doors.append(door)
            door.last_key = time.monotonic()
            door.at_menu(timeout=60)
            at_menu_again(doors, "while the doors started", older_than=KEEP_AWAKE)
        start_seconds = time.monotonic() - started
        at_menu_again(doors, "before the window")
        # Let the last screens go out and the doors settle into their wait.
        time.sleep(1.0)
        for door in doors:
            door.settle(0.01)
        quiet = [door.received for door in doors]
        before = [(door_bench.cpu_nanos(d.pid), door_bench.context_switches(d.pid))
                  for d in doors]
        start = time.monotonic()
        # The doors send nothing while they wait: their far sides need no
        # draining, and reading them would only wake the benchmark.
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        after = [(door_bench.cpu_nanos(d.pid), door_bench.context_switches(d.pid))
                 for d in doors]
        for number, (door, received) in enumerate(zip(doors, quiet), 1):
            door.settle(0.01)
            if door.received != received:
                sys.exit(f"door {number} of {len(doors)} sent {door.received - received} bytes "
                         f"during the window: {bytes(door.seen[-200:])!r}")
        at_menu_again(doors, "after the window")
        cpu = sum(a[0] - b[0] for a, b in zip(after, before)) / 1e9
        wakes = sum(a[1] - b[1] for a, b in zip(after, before))
        share = cpu / elapsed
        target = target_for(doors_wanted)
        label = "with the sysop's view" if view else "headless"
        print(f"{doors_wanted} idle doors at the menu, {label}, {elapsed:.1f} s, all alive "
              f"at the menu before and after (started one at a time in {start_seconds:.1f} s):")
        print(f"  CPU, all doors        {100 * share:8.4f}% of one core  ratio to target "
              f"{share / target:6.2f} (target {100 * target:.2f}%)")
        print(f"  CPU, per door         {100 * share / doors_wanted:8.6f}% of one core")
        print(f"  wake-ups, all doors   {wakes / elapsed:8.1f} /s")
        print(f"  wake-ups, per door    {wakes / elapsed / doors_wanted:8.2f} /s")
    finally:
        # Every door leaves at once; then each is waited for.
        for door in doors:
            try:
                door.mark()
                door.send(b"R")
            except OSError:
                pass
        for door in doors:
            try:
                door.finish()
            except OSError:
                pass
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
