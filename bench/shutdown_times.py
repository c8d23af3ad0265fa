#!/usr/bin/env python3
"""Times how long the door takes to end once told to, in each state in which a
caller or the host could hold it.

Runs a built ganvix with the sysop's terminal on one pty and a remote caller on
a second pty (GANVIX_COM1), brings the door into a state, sends the ending
(SIGTERM, SIGHUP or the sysop's F9) and reports the seconds until the process
has exited; a door still running after the cap counts as "held". States:

  xoff-menu        the caller sent XOFF at the menu
  xoff-listing     the caller sent V and XOFF: the page waits for XON
  stalled-listing  the caller stopped reading during page after page
  query            the door waits for the answer to its start-up query
  chat             the sysop's chat is on
  shell            the sysop's shell runs (a script that ignores SIGHUP); the
                   sysop's keys are the shell's then, so F9 does not apply
  fifo-config      the configuration file is a FIFO nobody writes: start-up

Run by hand, for example against the build before and after a change:

    bench/shutdown_times.py build/normal/src/ganvix [CAP_SECONDS]
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

F9 = b"\x1b[20~"
F10 = b"\x1b[21~"
ALT_D = b"\x1bd"


def make_board(binary, work, users):
    generator = os.path.join(os.path.dirname(os.path.dirname(binary)), "samples",
                             "make_sample_board")
    board = os.path.join(work, "board")
    os.makedirs(os.path.join(work, "drop"), exist_ok=True)
    subprocess.run([generator, board, str(users)], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "GANVIX.CFG"), "wb") as f:
        f.write(b"TRIBBS\r\ndrop\r\nBench Board\r\n\r\n0\r\nboard\r\n")
    with open(os.path.join(work, "drop", "TRIBBS.SYS"), "wb") as f:
        f.write(b"1\r\nJane Caller\r\n\r\n20\r\n\r\nY\r\n60\r\n\r\n\r\n\r\n1\r\n1\r\n38400\r\n")
    with open(os.path.join(work, "shell.sh"), "w") as f:
        f.write("#!/bin/sh\ntrap '' HUP\nsleep 60\n")
    os.chmod(os.path.join(work, "shell.sh"), 0o755)
    os.mkfifo(os.path.join(work, "FIFO.CFG"))


class Door:
    def __init__(self, binary, work, config="GANVIX.CFG"):
        self.caller, caller_slave = os.openpty()
        self.caller_slave = caller_slave
        caller_path = os.ttyname(caller_slave)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.environ.update({"TERM": "xterm-256color", "LINES": "25", "COLUMNS": "80",
                               "GANVIX_COM1": caller_path,
                               "COMSPEC": os.path.join(work, "shell.sh")})
            os.execv(binary, [binary, config])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.pid, self.sysop = pid, fd
        self.sysop_seen, self.caller_seen = b"", b""
        self.read_caller = True
        self.status = None

    def pump(self, timeout):
        fds = [self.sysop] + ([self.caller] if self.read_caller else [])
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if fd == self.sysop:
                self.sysop_seen += data
            else:
                self.caller_seen += data

    def wait_caller(self, needle, timeout=20.0):
        deadline = time.monotonic() + timeout
        while needle not in self.caller_seen:
            if time.monotonic() > deadline:
                raise TimeoutError(needle)
            self.pump(0.05)

    def quiet(self, seconds):
        """Pumps until neither side has sent anything for the given time."""
        while True:
            before = len(self.sysop_seen) + len(self.caller_seen)
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                self.pump(0.05)
            if len(self.sysop_seen) + len(self.caller_seen) == before:
                return

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def time_to_exit(self, cap):
        start = time.monotonic()
        while not self.exited():
            if time.monotonic() - start > cap:
                return None
            self.pump(0.01)
        return time.monotonic() - start

    def close(self):
        if not self.exited():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        for fd in (self.sysop, self.caller, self.caller_slave):
            try:
                os.close(fd)
            except OSError:
                pass


def at_menu(door):
    door.wait_caller(b"Command?")
    door.quiet(0.3)


def xoff_menu(door):
    at_menu(door)
    os.write(door.caller, b"\x13")
    door.quiet(0.3)


def xoff_listing(door):
    at_menu(door)
    os.write(door.caller, b"V\x13")
    door.quiet(0.5)


def stalled_listing(door):
    at_menu(door)
    door.read_caller = False
    os.write(door.caller, b"V" + b" " * 200)
    door.quiet(1.0)


def query(door):
    door.wait_caller(b"\x1b[!")


def chat(door):
    at_menu(door)
    os.write(door.sysop, F10)
    door.wait_caller(b"Chat Mode")


def shell(door):
    at_menu(door)
    os.write(door.sysop, ALT_D)
    door.quiet(0.5)


STATES = [("xoff-menu", xoff_menu), ("xoff-listing", xoff_listing),
          ("stalled-listing", stalled_listing), ("query", query), ("chat", chat),
          ("shell", shell)]
ENDINGS = [("SIGTERM", lambda d: os.kill(d.pid, signal.SIGTERM)),
           ("SIGHUP", lambda d: os.kill(d.pid, signal.SIGHUP)),
           ("F9", lambda d: os.write(d.sysop, F9))]


def shown(seconds, cap):
    return f"held > {cap:.0f} s" if seconds is None else f"{seconds:.2f} s"


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/normal/src/ganvix")
    cap = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    work = tempfile.mkdtemp(prefix="ganvix-shutdown-")
    try:
        make_board(binary, work, 5000)
        print(f"{'state':18}" + "".join(f"{name:>16}" for name, _ in ENDINGS))
        for state, enter in STATES:
            row = f"{state:18}"
            for ending, send in ENDINGS:
                if state == "shell" and ending == "F9":
                    row += f"{'-':>16}"
                    continue
                door = Door(binary, work)
                try:
                    enter(door)
                    send(door)
                    row += f"{shown(door.time_to_exit(cap), cap):>16}"
                finally:
                    door.close()
            print(row, flush=True)
        door = Door(binary, work, "FIFO.CFG")
        try:
            time.sleep(0.5)
            ended = door.exited()
            if not ended:
                os.kill(door.pid, signal.SIGTERM)
            seconds = 0.0 if ended else door.time_to_exit(cap)
            print(f"{'fifo-config':18}{shown(seconds, cap):>16}"
                  f"   (ended on its own at start: {'yes' if ended else 'no'})")
        finally:
            door.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
