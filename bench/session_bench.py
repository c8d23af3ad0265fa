#!/usr/bin/env python3
"""Times a local session of the release build as the sysop sees it.

Runs the ganvix binary on a pty (the sysop's terminal) with a local logon on a
generated board and reports:
  - Enter after the logon name -> the menu's "Command? " on the sysop's screen;
  - Enter of a name search that matches nothing, over a 10,000-user file ->
    "No Record Found For That Search String!";
  - the peak resident memory (VmHWM) of the door over the session, read just
    before the caller's R.
Each timing is the median of several sessions. Run by hand:

    bench/session_bench.py [BUILD_DIR] [RUNS]

BUILD_DIR defaults to build/release, the demo's build (configured here as
scripts/demo does when missing, and brought up to date).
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

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", TOP, "-B", build_dir, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
                        "-DGANVIX_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j8", "--target", "ganvix",
                    "make_sample_board"], check=True, stdout=subprocess.DEVNULL)


def make_board(build_dir, work, users):
    board = os.path.join(work, "board")
    os.makedirs(board, exist_ok=True)
    subprocess.run([os.path.join(build_dir, "samples", "make_sample_board"), board,
                    str(users)], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "GANVIX.CFG"), "wb") as f:
        f.write(b"TRIBBS\r\ndrop\r\nBench Board\r\n\r\n0\r\nboard\r\n")


class Door:
    """The door on a pty of 80 x 25 with TERM=xterm-256color."""

    def __init__(self, binary, work):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.environ["TERM"] = "xterm-256color"
            os.environ["LINES"] = "25"
            os.environ["COLUMNS"] = "80"
            os.execv(binary, [binary, "GANVIX.CFG", "/L"])
        self.pid, self.fd, self.seen = pid, fd, b""

    def wait_for(self, needle, timeout=20.0):
        deadline = time.monotonic() + timeout
        while needle not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(needle)
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.seen += os.read(self.fd, 65536)
                except OSError:
                    raise TimeoutError(needle)
        return time.monotonic()

    def settle(self, quiet=0.3):
        while select.select([self.fd], [], [], quiet)[0]:
            self.seen += os.read(self.fd, 65536)

    def type(self, text):
        self.seen = b""
        os.write(self.fd, text)
        return time.monotonic()

    def peak_kb(self):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def finish(self):
        self.peak = self.peak_kb()
        os.write(self.fd, b"R")
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


def session(binary, work, search):
    door = Door(binary, work)
    door.wait_for(b"name:")
    start = door.type(b"Sysop\r")
    menu_ms = (door.wait_for(b"Command?") - start) * 1000
    search_ms = None
    if search:
        door.type(b"N")
        door.wait_for(b"Abort)")
        door.type(b"qqzzxx")
        time.sleep(0.05)
        start = door.type(b"\r")
        search_ms = (door.wait_for(b"No Record Found") - start) * 1000
        # Three seconds of message, then the menu again; the terminal view
        # redraws only what changed, so wait for the output to settle.
        time.sleep(3.2)
        door.settle()
    code = door.finish()
    if code != 0:
        raise RuntimeError(f"exit code {code}")
    return menu_ms, search_ms, door.peak


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build/release"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    build(build_dir)
    binary = os.path.join(build_dir, "src", "ganvix")
    work = tempfile.mkdtemp(prefix="ganvix-bench-")
    try:
        make_board(build_dir, work, 10000)
        menus, searches, peaks = [], [], []
        for _ in range(runs):
            menu_ms, search_ms, peak = session(binary, work, True)
            menus.append(menu_ms)
            searches.append(search_ms)
            peaks.append(peak)
        peak_kb = max(peaks)
        print(f"logon Enter -> menu prompt: median {statistics.median(menus):.1f} ms, "
              f"max {max(menus):.1f} ms (target < 50 ms)")
        print(f"name search, 10000 users, no match: median {statistics.median(searches):.1f} ms, "
              f"max {max(searches):.1f} ms (target < 100 ms)")
        print(f"peak resident memory of the door: {peak_kb / 1024:.2f} MB (target < 8 MB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
