#!/usr/bin/env python3
"""How long a caller's hang-up holds the board's node, end to end.

Runs the built door for a remote caller on a pty over a generated board, brings
it to one of its waits, closes the caller's side of the line (the board
closing the pty) and measures the time from the close to the door's exit, with
its exit code. The waits: the menu, a pager prompt, the search field, the
closing prompt, the split-screen chat (the sysop's F10 on a second pty) and
the terminal query at the start (a caller that never answers). The caller is on
a pty named by GANVIX_COM1, and, for the waits without the sysop, on the door's
own standard input and output as a present-day board starts it. The target is
under 1 s, typically under 50 ms. Run by hand:

    bench/hangup_bench.py [BUILD_DIR] [PASSES]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing); PASSES to 5. The figures are the median and the worst of the passes.
"""
import os
import select
import shutil
import statistics
import sys
import tempfile
import time

import door_bench

F10 = b"\x1b[21~"
RIP_QUERY = b"\x1b[!"


def reach(door, wait, name):
    """Brings the door to the wait; the caller then stays silent."""
    if wait == "terminal query":
        door.wait_for(RIP_QUERY)
        return
    door.at_menu()
    if wait == "menu":
        return
    if wait == "pager":
        door.mark()
        door.send(b"V")
        door.wait_for(door_bench.PAGER_PROMPT)
    elif wait == "search field":
        door.mark()
        door.send(b"N")
        door.wait_for(b"(ENTER to Abort)")
        door.send(b"Use")
        door.wait_for(b"Use")
    elif wait == "closing prompt":
        door.mark()
        door.send(b"N")
        door.wait_for(b"(ENTER to Abort)")
        door.send(name + b"\r")
        door.wait_for(b"Press any key")
    elif wait == "chat":
        door.mark()
        os.write(door.sysop, F10)
        door.wait_for(b" Chat Mode ")
    door.settle(0.2)


def hang_up(binary, work, wait, name, line="pty"):
    view = wait == "chat"
    door = door_bench.Door(binary, work, view=view, line=line)
    # The terminal query is left unanswered: the door waits its limit for it.
    if wait == "terminal query":
        door.answer_queries = lambda new: None
    reach(door, wait, name)
    os.close(door.caller)
    start = time.monotonic()
    while door.process.poll() is None:
        if door.sysop is not None:
            # The sysop's terminal is drained, so the view never blocks.
            ready, _, _ = select.select([door.sysop], [], [], 0.001)
            if ready:
                try:
                    os.read(door.sysop, 1 << 17)
                except OSError:
                    pass
        else:
            time.sleep(0.0005)
        if time.monotonic() - start > 300:
            door.process.kill()
            break
    seconds = time.monotonic() - start
    if door.sysop is not None:
        os.close(door.sysop)
    return seconds, door.process.returncode


def main():
    build_dir = door_bench.build_dir_from_argv(1)
    passes = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    door_bench.build(build_dir)
    binary = os.path.join(build_dir, "src", "ganvix")
    work = tempfile.mkdtemp(prefix="ganvix-hangup-")
    try:
        door_bench.make_board(build_dir, work, 500)
        name = door_bench.board_names(build_dir, work, 500)[0]
        print(f"hang-up to exit, {passes} passes (target under 1 s, typical under 50 ms)")
        for line in ("pty", "stdio"):
            print(f" caller on {'a pty (GANVIX_COM1)' if line == 'pty' else 'standard I/O'}")
            for wait in ("menu", "pager", "search field", "closing prompt", "chat",
                         "terminal query"):
                if wait == "chat" and line == "stdio":
                    continue  # no sysop's terminal for the F10
                times, codes = [], set()
                for _ in range(passes):
                    seconds, code = hang_up(binary, work, wait, name, line)
                    times.append(seconds)
                    codes.add(code)
                print(f"  {wait:15s} median {statistics.median(times) * 1000:8.1f} ms  "
                      f"worst {max(times) * 1000:8.1f} ms  exit code {sorted(codes)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
