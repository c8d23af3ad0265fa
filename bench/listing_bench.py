#!/usr/bin/env python3
"""How fast a long listing reaches a caller, end to end, against the tightest
program that does the same job.

Runs the built door for a remote caller on a pty over a generated board and has
it list every user (V), answering each pager prompt at once, as a caller whose
terminal keeps up would. The rate is the caller's bytes from the V to the end
of the list over the time they took, headless and with the sysop's view on a
second pty.

The anchor is bench/tight_list.cpp on a pty of its own, in the same pass, over
the same user file and driven the same way: it reads the file with one pread
per block, formats the same rows and pages, writes 4 KB chunks and answers the
same pager prompts, and nothing else. Every pass checks that it and the door
sent the caller the same bytes (a telnet caller's once CR NUL and the doubled
IACs are read as its terminal reads them), and stops with an error when they
did not. Next
to it stands the line's own limit, another process writing 4 KB blocks to a
pty as fast as it can.

The caller on a socket, plain and speaking telnet (IAC doubling, CR NUL, option
answers in the host line), is measured headless too: the telnet layer is to
cost no more than 10% against the plain socket; its ratio is taken in each
pass (the two run one after the other) and shown with its spread. Run by hand:

    bench/listing_bench.py [BUILD_DIR] [USERS] [PASSES]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing). USERS defaults to 20000, PASSES to 5; the figures are medians.
"""
import hashlib
import os
import shutil
import statistics
import sys
import tempfile

import door_bench

END_OF_LIST = b"End of search..."
FINAL_PROMPT = b"End of search...  Press any key... "
TARGET = 0.70  # the door against the tight program, headless and with the view
TELNET_TARGET = 0.90  # telnet socket against plain socket


class Collected:
    """Every byte the caller got, kept whole (a telnet stream is decoded only
    once it is complete)."""

    def __init__(self):
        self.bytes = bytearray()

    def update(self, data):
        self.bytes += data


def telnet_decoded(data):
    """A telnet stream as the terminal shows it, for a door that sends no
    option commands in mid-stream: CR NUL is CR, a doubled IAC one 0xFF."""
    return bytes(data).replace(b"\r\x00", b"\r").replace(b"\xff\xff", b"\xff")


def drive(caller, telnet=False):
    """The V listing on one caller: (bytes per second, bytes, pages, digest).
    The digest covers every byte the caller got from the V to the end-of-list
    prompt, a telnet caller's as its terminal reads them."""
    caller.digest = Collected()
    seconds, received, pages = door_bench.run_paged(caller, b"V", END_OF_LIST)
    caller.wait_for(FINAL_PROMPT)
    caller.settle(0.1)
    data = caller.digest.bytes
    caller.digest = None
    if telnet:
        data = telnet_decoded(data)
    return received / seconds, received, pages, (hashlib.sha256(data).hexdigest(), len(data))


def door_listing(binary, work, view, line="pty"):
    door = door_bench.Door(binary, work, view=view, line=line)
    try:
        door.at_menu()
        door.mark()
        result = drive(door, telnet=line == "telnet")
        door.send(b" ")
        door.at_menu()
    finally:
        door.finish()
    return result


def tight_listing(program, users_file):
    tight = door_bench.TightList(program, users_file)
    try:
        result = drive(tight)
        tight.send(b" ")
    finally:
        code = tight.finish()
    if code != 0:
        sys.exit(f"the tight program ended with exit code {code}")
    return result


def spread(values):
    return f"{min(values):.3f}-{max(values):.3f}"


def main():
    build_dir = door_bench.build_dir_from_argv(1)
    users = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    passes = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    door_bench.build(build_dir, targets=("ganvix", "make_sample_board", "bench_tight_list"))
    binary = os.path.join(build_dir, "src", "ganvix")
    tight_program = os.path.join(build_dir, "bench", "bench_tight_list")
    work = tempfile.mkdtemp(prefix="ganvix-listing-")
    try:
        door_bench.make_board(build_dir, work, users)
        users_file = os.path.join(work, "board", "MWORK", "USERS.DAT")
        kinds = ("tight", "headless", "view", "socket", "telnet")
        rates = {kind: [] for kind in ("raw",) + kinds}
        ratios = {"headless": [], "view": [], "telnet": []}
        sizes = {}
        for number in range(passes):
            rates["raw"].append(door_bench.raw_pty_rate())
            results = {"tight": tight_listing(tight_program, users_file)}
            for kind in ("headless", "view"):
                results[kind] = door_listing(binary, work, kind == "view")
            for kind in ("socket", "telnet"):
                results[kind] = door_listing(binary, work, False, line=kind)
            tight_digest = results["tight"][3]
            # A telnet caller's bytes are compared as its terminal reads them.
            for kind in ("headless", "view", "socket", "telnet"):
                rate, received, pages, digest = results[kind]
                if digest != tight_digest:
                    sys.exit(f"pass {number + 1}: the door's caller ({kind}) got other bytes "
                             f"than the tight program's: {digest[1]} bytes in {pages} pages "
                             f"against {tight_digest[1]} in {results['tight'][2]}; "
                             f"sha256 {digest[0]} against {tight_digest[0]}")
            for kind in kinds:
                rate, received, pages, _ = results[kind]
                rates[kind].append(rate)
                sizes[kind] = (received, pages)
            ratios["headless"].append(results["headless"][0] / results["tight"][0])
            ratios["view"].append(results["view"][0] / results["tight"][0])
            ratios["telnet"].append(results["telnet"][0] / results["socket"][0])
        raw = statistics.median(rates["raw"])
        tight = statistics.median(rates["tight"])
        received, pages = sizes["tight"]
        print(f"V over {users} users, {received} bytes in {pages} pages, every pager prompt "
              f"answered at once (medians of {passes} passes; the door's bytes were the "
              f"tight program's in every pass)")
        print(f"  4 KB writes to a pty (the line)      {raw / 1e6:8.1f} MB/s")
        print(f"  tight program (the anchor)           {tight / 1e6:8.1f} MB/s  "
              f"{tight / raw:5.3f} of the line")
        for kind in ("headless", "view"):
            rate = statistics.median(rates[kind])
            label = "headless" if kind == "headless" else "with the sysop's view"
            print(f"  door, {label:30s} {rate / 1e6:8.1f} MB/s  {rate / raw:5.3f} of the line, "
                  f"ratio to the anchor {statistics.median(ratios[kind]):5.3f} "
                  f"(spread {spread(ratios[kind])}; target at least {TARGET:.2f})")
        for kind in ("socket", "telnet"):
            rate = statistics.median(rates[kind])
            received, pages = sizes[kind]
            label = "plain socket" if kind == "socket" else "telnet socket"
            print(f"  door, {label:30s} {rate / 1e6:8.1f} MB/s  ({received} bytes)")
        print(f"  telnet against plain socket: ratio {statistics.median(ratios['telnet']):5.3f} "
              f"(spread {spread(ratios['telnet'])} over {passes} passes; "
              f"target at least {TELNET_TARGET:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
