#!/usr/bin/env python3
"""What an attached sysop costs and how soon the attached terminal shows a
change: a headless door of a remote caller, and `ganvix --attach` on a pty of
its own (80 x 25), drained as a terminal would. Run by hand:

    bench/attach_bench.py [BUILD_DIR] [SECONDS]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing), SECONDS (the idle measurement) to 20.

Latency: at the name search prompt the caller types one letter at a time; for
each the time from the caller's byte to its echo reaching the caller, and to
the attached terminal's first output after it (the client draws the changed
cell). The target is 50 ms from the door's screen to the attached terminal.

Idle: the door waits at the menu with the sysop attached; the CPU time of the
door and of the client over SECONDS, as shares of one core, beside the same
door unwatched. The target is under 0.1% of a core for the attached door.
"""
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import door_bench


def start_client(binary, run_dir, target):
    """`ganvix --attach target` on a fresh pty of 80 x 25: (process, master)."""
    master, slave = pty.openpty()
    door_bench.set_size(slave, 25, 80)
    env = dict(os.environ, TERM="xterm-256color", GANVIX_RUN_DIR=run_dir)
    process = subprocess.Popen([binary, "--attach", target], stdin=slave, stdout=slave,
                               stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    os.close(slave)
    os.set_blocking(master, False)
    return process, master


def drain(fd, timeout):
    """Reads what fd has, waiting up to timeout for the first bytes."""
    got = b""
    ready, _, _ = select.select([fd], [], [], timeout)
    while ready:
        try:
            data = os.read(fd, 1 << 16)
        except (BlockingIOError, OSError):
            break
        if not data:
            break
        got += data
        ready, _, _ = select.select([fd], [], [], 0)
    return got


def wait_output(fd, needle, timeout):
    deadline = time.monotonic() + timeout
    seen = b""
    while needle not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(needle)
        seen += drain(fd, min(left, 0.2))
    return seen


def idle_share(pids, seconds, fds):
    before = [door_bench.cpu_nanos(p) for p in pids]
    start = time.monotonic()
    end = start + seconds
    while time.monotonic() < end:
        for fd in fds:
            drain(fd, 0)
        time.sleep(min(0.5, max(0.0, end - time.monotonic())))
    elapsed = time.monotonic() - start
    after = [door_bench.cpu_nanos(p) for p in pids]
    return [(a - b) / 1e9 / elapsed for a, b in zip(after, before)], elapsed


def main():
    build_dir = door_bench.build_dir_from_argv()
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    door_bench.build(build_dir)
    binary = os.path.join(build_dir, "src", "ganvix")
    work = tempfile.mkdtemp(prefix="ganvix-attach-")
    run_dir = os.path.join(work, "run")
    door = None
    client = None
    try:
        door_bench.make_board(build_dir, work, 50)
        door = door_bench.Door(binary, work, env={"GANVIX_RUN_DIR": run_dir})
        door.at_menu()

        # The same door, nobody attached.
        alone, elapsed = idle_share([door.pid], seconds, [door.caller])
        print(f"idle door at the menu, unwatched, {elapsed:.1f} s: "
              f"{100 * alone[0]:.4f}% of one core")

        sockets = [n for n in os.listdir(run_dir) if n.endswith(".sock")]
        client, screen = start_client(binary, run_dir, os.path.join(run_dir, sockets[0]))
        wait_output(screen, b"Command?", 30)
        drain(screen, 0.5)
        door.settle(0.2)

        shares, elapsed = idle_share([door.pid, client.pid], seconds, [door.caller, screen])
        print(f"idle door at the menu, sysop attached, {elapsed:.1f} s:")
        print(f"  door    {100 * shares[0]:.4f}% of one core (target under 0.1%)")
        print(f"  client  {100 * shares[1]:.4f}% of one core")

        door.mark()
        door.send(b"N")
        door.wait_for(b"(ENTER to Abort)")
        door.settle(0.2)
        drain(screen, 0.3)
        to_caller, to_sysop = [], []
        for letter in b"abcdefghijklmnopqrstuvwxyz":
            door.mark()
            sent = time.monotonic()
            door.send(bytes([letter]))
            got_caller = None
            got_sysop = None
            deadline = sent + 5
            while (got_caller is None or got_sysop is None) and time.monotonic() < deadline:
                ready, _, _ = select.select([door.caller, screen], [], [], 1.0)
                now = time.monotonic()
                if door.caller in ready and door.pump(0) and got_caller is None:
                    got_caller = now
                if screen in ready and drain(screen, 0) and got_sysop is None:
                    got_sysop = now
            if got_caller is None or got_sysop is None:
                raise TimeoutError("echo")
            to_caller.append(1000 * (got_caller - sent))
            to_sysop.append(1000 * (got_sysop - sent))
            time.sleep(0.05)
        print("a typed letter's echo, 26 letters (ms):")
        print(f"  to the caller             median {statistics.median(to_caller):6.2f}  "
              f"max {max(to_caller):6.2f}")
        print(f"  to the attached terminal  median {statistics.median(to_sysop):6.2f}  "
              f"max {max(to_sysop):6.2f}  (target 50)")
        door.send(b"\r")
    finally:
        if client is not None and client.poll() is None:
            client.terminate()
            client.wait(10)
        if door is not None:
            try:
                door.finish()
            except OSError:
                pass
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
