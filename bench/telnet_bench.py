#!/usr/bin/env python3
"""Telnet clients as they are, end to end against the built door, on both kinds
of telnet line: a socket handed over (telnet:fd:N, as a board passes one) and
a connection the door makes to a listening board (telnet:tcp:). Reports:

  - menu time: from the door's first byte on the line to its menu prompt, for a
    client a board negotiated with (it answers the door's queries at once) and
    for a line-mode client (PuTTY, the telnet client) that asks DO ECHO and
    DO SGA and holds every byte, its terminal's answers too, until it hears
    WILL ECHO; median and largest of RUNS starts;
  - an option storm: 100 MB of DO and DONT requests from a caller that never
    reads; the door's resident memory before and at most during it, and how
    long SIGTERM then takes to end the door;
  - a flipping peer: for 10 s every answer of the door's is answered with the
    opposite request; how many answers, whether the door stops when the peer
    stops, and the resident memory before and after.

Run by hand:

    bench/telnet_bench.py [BUILD_DIR] [RUNS] [--binary PATH]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing); RUNS defaults to 10. --binary runs another build of the door against
the same board (an older one, for a before-and-after figure).
"""
import os
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import door_bench

DO_ECHO = b"\xff\xfd\x01"
DO_SGA = b"\xff\xfd\x03"
WILL_ECHO = b"\xff\xfb\x01"
MENU = door_bench.MENU_PROMPT
QUERIES = (b"\x1b[6n", b"\x1b[!")


class Call:
    """The built door with a telnet caller; the benchmark is the caller."""

    def __init__(self, binary, work, line):
        environment = dict(os.environ)
        environment.update({"TERM": "xterm-256color", "GANVIX_RUN_DIR": os.path.join(work, "run")})
        passed = ()
        listener = None
        if line == "tcp":
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            environment["GANVIX_COM1"] = "telnet:tcp:127.0.0.1:%d" % listener.getsockname()[1]
        else:
            ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
            door_end = os.dup(theirs.fileno())
            theirs.close()
            os.set_inheritable(door_end, True)
            passed = (door_end,)
            environment["GANVIX_COM1"] = "telnet:fd:%d" % door_end
        self.process = subprocess.Popen([binary, "GANVIX.CFG"], cwd=work, env=environment,
                                        pass_fds=passed, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if listener is not None:
            listener.settimeout(30)
            self.sock, _ = listener.accept()
            listener.close()
        else:
            os.close(door_end)
            self.sock = ours
        self.sock.setblocking(False)
        self.seen = bytearray()
        self.first_byte = None

    def pump(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return b""
        try:
            data = self.sock.recv(1 << 17)
        except (BlockingIOError, InterruptedError):
            return b""
        if data and self.first_byte is None:
            self.first_byte = time.monotonic()
        self.seen += data
        return data

    def send(self, data):
        self.sock.setblocking(True)
        self.sock.sendall(data)
        self.sock.setblocking(False)

    def rss_kb(self, field="VmRSS"):
        try:
            with open("/proc/%d/status" % self.process.pid) as f:
                for row in f:
                    if row.startswith(field + ":"):
                        return int(row.split()[1])
        except OSError:
            pass
        return -1

    def end(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
        self.sock.close()


def menu_time(binary, work, line, line_mode):
    """Seconds from the door's first byte to its menu prompt."""
    call = Call(binary, work, line)
    try:
        if line_mode:
            call.send(DO_ECHO + DO_SGA)
        held = b""
        answered = 0
        let_go = not line_mode
        deadline = time.monotonic() + 30
        while MENU not in call.seen:
            if time.monotonic() > deadline:
                raise TimeoutError("no menu")
            call.pump(0.5)
            while call.seen.count(b"\x1b[6n") > answered:
                held += b"\x1b[5;1R" if answered == 0 else b"\x1b[5;3R"
                answered += 1
            if not let_go and WILL_ECHO in call.seen:
                let_go = True
            if let_go and held:
                call.send(held)
                held = b""
        return time.monotonic() - call.first_byte
    finally:
        call.end()


def at_menu(call):
    answered = 0
    deadline = time.monotonic() + 30
    while MENU not in call.seen:
        if time.monotonic() > deadline:
            raise TimeoutError("no menu")
        call.pump(0.5)
        while call.seen.count(b"\x1b[6n") > answered:
            answered += 1
            call.send(b"\x1b[5;1R")
    while call.pump(0.2):
        pass


def storm(binary, work, line, size=100_000_000):
    """(kB before, kB at most, seconds to send, seconds SIGTERM took)."""
    call = Call(binary, work, line)
    try:
        at_menu(call)
        before = call.rss_kb()
        chunk = (b"\xff\xfd\x01\xff\xfe\x01\xff\xfd\x18\xff\xfe\x03" * 5462)[:65532]
        view = memoryview(chunk)
        sent = 0
        offset = 0
        peak = before
        start = time.monotonic()
        deadline = start + 300
        while sent < size and time.monotonic() < deadline:
            _, writable, _ = select.select([], [call.sock], [], 0.05)
            if writable:
                try:
                    n = call.sock.send(view[offset:])
                except BlockingIOError:
                    n = 0
                sent += n
                offset = (offset + n) % len(chunk)
            peak = max(peak, call.rss_kb())
        took = time.monotonic() - start
        peak = max(peak, call.rss_kb("VmHWM"))
        term = time.monotonic()
        call.process.send_signal(signal.SIGTERM)
        call.process.wait(30)
        return before, peak, took, time.monotonic() - term, sent
    finally:
        call.end()


def flipping(binary, work, line, seconds=10.0):
    """(answers, answers after the peer stopped, kB before, kB after)."""
    opposite = {0xFB: 0xFE, 0xFC: 0xFD, 0xFD: 0xFC, 0xFE: 0xFB}
    call = Call(binary, work, line)
    try:
        at_menu(call)
        before = call.rss_kb()
        scanned = len(call.seen)

        def answers():
            nonlocal scanned
            out = bytearray()
            count = 0
            seen = call.seen
            while scanned + 2 < len(seen):
                if seen[scanned] == 0xFF and seen[scanned + 1] == 0xFF:
                    scanned += 2
                    continue
                if seen[scanned] == 0xFF and seen[scanned + 1] in opposite:
                    out += bytes((0xFF, opposite[seen[scanned + 1]], seen[scanned + 2]))
                    count += 1
                    scanned += 3
                    continue
                scanned += 1
            return bytes(out), count

        call.send(b"\xff\xfd\x01\xff\xfd\x18")
        total = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            call.pump(0.02)
            out, count = answers()
            total += count
            if out:
                call.send(out)
        settle_end = time.monotonic() + 1.0
        while time.monotonic() < settle_end:
            call.pump(0.05)
        _, count = answers()
        total += count
        later_end = time.monotonic() + 1.0
        while time.monotonic() < later_end:
            call.pump(0.05)
        _, later = answers()
        after = call.rss_kb()
        call.send(b"v")
        deadline = time.monotonic() + 10
        mark = len(call.seen)
        while b"continue" not in call.seen[mark:] and time.monotonic() < deadline:
            call.pump(0.1)
        works = b"continue" in call.seen[mark:]
        return total, later, before, after, works
    finally:
        call.end()


def main():
    args = sys.argv[1:]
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
    lines = (("handed-over socket", "telnet"), ("telnet:tcp:", "tcp"))
    with tempfile.TemporaryDirectory() as work:
        door_bench.make_board(build_dir, work, 50)
        print(f"door: {binary}")
        for line_name, line in lines:
            for client, line_mode in (("negotiated first", False), ("line mode", True)):
                times = [menu_time(binary, work, line, line_mode) for _ in range(runs)]
                print(f"{line_name:19s} {client:17s} menu after the first byte: "
                      f"median {statistics.median(times) * 1000:7.1f} ms, "
                      f"max {max(times) * 1000:7.1f} ms ({runs} runs)")
        for line_name, line in lines:
            before, peak, took, term, sent = storm(binary, work, line)
            print(f"{line_name:19s} option storm: {sent / 1e6:.0f} MB in {took:.2f} s, resident "
                  f"{before} kB before, {peak} kB at most; SIGTERM ended it in "
                  f"{term * 1000:.0f} ms")
        for line_name, line in lines:
            total, later, before, after, works = flipping(binary, work, line)
            print(f"{line_name:19s} flipping peer: {total} answers in 10 s, {later} after the "
                  f"peer stopped; resident {before} kB before, {after} kB after; "
                  f"menu {'works' if works else 'DOES NOT WORK'}")


if __name__ == "__main__":
    main()
