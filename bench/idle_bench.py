#!/usr/bin/env python3
"""What idle doors cost the host: N doors of remote callers wait at the menu
for a while; the benchmark reads each door's CPU time (schedstat) and context
switches (every wake-up of a process that blocks is one) from /proc before and
after. Run by hand:

    bench/idle_bench.py [BUILD_DIR] [DOORS] [SECONDS] [--view]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing), DOORS to 50, SECONDS to 30. With --view each door also draws the
sysop's view on a pty of its own. The figures are shares of one core: the
doors together, and per door; the targets are 0.05% for one door, 1% for 50
doors together and 5% for 500.
"""
import os
import shutil
import sys
import tempfile
import time

import door_bench


def target_for(doors):
    # 0.05% of a core for one door, 1% for 50 together, 5% for 500 together.
    if doors <= 1:
        return 0.0005
    if doors <= 50:
        return 0.01
    return 0.05


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    view = "--view" in sys.argv
    build_dir = os.path.abspath(args[0]) if args else os.path.join(door_bench.TOP, "build/release")
    doors_wanted = int(args[1]) if len(args) > 1 else 50
    seconds = float(args[2]) if len(args) > 2 else 30.0
    door_bench.build(build_dir)
    binary = os.path.join(build_dir, "src", "ganvix")
    work = tempfile.mkdtemp(prefix="ganvix-idle-")
    doors = []
    try:
        door_bench.make_board(build_dir, work, 500)
        for _ in range(doors_wanted):
            doors.append(door_bench.Door(binary, work, view=view))
        for door in doors:
            door.at_menu(timeout=120)
        # Let the last screens go out and the doors settle into their wait.
        time.sleep(1.0)
        for door in doors:
            door.settle(0.01)
        before = [(door_bench.cpu_nanos(d.pid), door_bench.context_switches(d.pid))
                  for d in doors]
        start = time.monotonic()
        # Keep the far sides drained without waking the doors: they send
        # nothing while they wait.
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        after = [(door_bench.cpu_nanos(d.pid), door_bench.context_switches(d.pid))
                 for d in doors]
        cpu = sum(a[0] - b[0] for a, b in zip(after, before)) / 1e9
        wakes = sum(a[1] - b[1] for a, b in zip(after, before))
        share = cpu / elapsed
        target = target_for(doors_wanted)
        label = "with the sysop's view" if view else "headless"
        print(f"{doors_wanted} idle doors at the menu, {label}, {elapsed:.1f} s:")
        print(f"  CPU, all doors        {100 * share:8.3f}% of one core  ratio to target "
              f"{share / target:6.2f} (target {100 * target:.2f}%)")
        print(f"  CPU, per door         {100 * share / doors_wanted:8.4f}% of one core")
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
