#!/usr/bin/env python3
"""Every user base the door reads against TriBBS's USERS.DAT of the same users,
end to end: the built door for a remote caller on a pty, at each size. For
each kind, in every round, one door each (TriBBS's first, then the others in
turn, so a busy machine weighs on all alike):

  menu        from the door's start to the main menu (the count at start-up)
  V page 1    from the V to the first pager prompt
  N whole     from the Enter of a name found nowhere to "No Record Found":
              a search that reads every user and lists none
  peak        the door's peak resident memory (VmHWM) after both

and prints the medians, the median of each round's ratio to TriBBS, and the
targets: within 1.5 of TriBBS, the first page under 100 ms, under 16 MB.

The users are make_sample_board's: TriBBS's file as it writes it, ENiGMA's
database in ENiGMA's layout (write-ahead log on, the password properties
beside the ones the door reads), and each board's own file written by
bench/make_user_bases.py from the same list. A board kind whose reader the
door lacks is left out (the door refuses its line 7). Run by hand:

    bench/user_base_bench.py [BUILD_DIR] [--users 10000,1000000] [--runs N]
                             [--kinds tribbs,enigma,...]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing). A million users take about 1 GB of disk per board kind.
"""
import argparse
import datetime
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

import door_bench

HERE = os.path.dirname(os.path.abspath(__file__))
NOT_FOUND = b"No Record Found"
MISSING_NAME = b"qqzzx"
TARGET_RATIO = 1.5
TARGET_FIRST_PAGE_MS = 100.0
TARGET_PEAK_KB = 16 * 1024

# kind: (configuration line 7, how its file is made)
KINDS = {
    "tribbs": b"",
    "enigma": b"ENIGMA db/user.sqlite3",
    "synchronet-tab": b"SYNCHRONET sbbs-tab",
    "synchronet-dat": b"SYNCHRONET sbbs-dat",
    "wwiv": b"WWIV wwiv",
    "mystic": b"MYSTIC mystic",
}
BOARD_DIRS = {"synchronet-tab": "sbbs-tab", "synchronet-dat": "sbbs-dat", "wwiv": "wwiv",
              "mystic": "mystic"}


def write_enigma_db(work, list_path):
    """The list's users as ENiGMA keeps them, in work/db/user.sqlite3."""
    os.makedirs(os.path.join(work, "db"), exist_ok=True)
    path = os.path.join(work, "db", "user.sqlite3")
    db = sqlite3.connect(path)
    db.executescript(
        "PRAGMA journal_mode=WAL;"
        # ENiGMA keeps user_name unique; the generator repeats a few names, and
        # the door reads by id, so the bench's table goes without that index.
        "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL);"
        "CREATE TABLE user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
        " prop_value VARCHAR, UNIQUE(user_id, prop_name));")

    def users():
        with open(list_path, "rb") as f:
            for number, line in enumerate(f, 1):
                name, city, _state, last_call = (
                    x.decode("cp437") for x in line.rstrip(b"\n").split(b"\t")[:4])
                yield number, name, city, last_call

    def properties():
        for number, name, city, last_call in users():
            stamp = ""
            try:
                when = datetime.datetime.strptime(last_call[:14], "%m/%d/%y %H:%M")
                stamp = when.strftime("%Y-%m-%dT%H:%M:00.000+00:00")
            except ValueError:
                pass
            for prop, value in (("location", city), ("last_login_timestamp", stamp),
                                ("account_status", "2"), ("real_name", name),
                                ("pw_pbkdf2_salt", "x" * 64), ("pw_pbkdf2_dk", "y" * 128),
                                ("pw_hash_params", "sha1:1000:128")):
                yield number, prop, value

    db.executemany("INSERT INTO user VALUES (?, ?)", ((n, name) for n, name, _, _ in users()))
    db.executemany("INSERT INTO user_property VALUES (?, ?, ?)", properties())
    db.commit()
    db.close()


def configure(work, line7):
    with open(os.path.join(work, "GANVIX.CFG"), "wb") as f:
        f.write(b"TRIBBS\r\ndrop\r\nBench Board\r\n\r\n0\r\nboard\r\n" + line7 + b"\r\n")


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def supported(binary, work, line7):
    """Whether the door takes line 7: it refuses an unknown user base at once."""
    configure(work, line7)
    door = subprocess.Popen([binary, "GANVIX.CFG", "/L"], cwd=work, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=dict(os.environ, TZ="UTC0"))
    try:
        _, errors = door.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        door.kill()
        _, errors = door.communicate()
    return b"invalid user base" not in errors


def one_door(binary, work):
    """(menu ms, first page ms, whole N ms, peak kB) of one door."""
    start = time.monotonic()
    door = door_bench.Door(binary, work, env={"TZ": "UTC0"})
    try:
        menu = (door.wait_for(door_bench.MENU_PROMPT, 120) - start) * 1000.0
        door.settle(0.1)
        door.mark()
        sent = time.monotonic()
        door.send(b"V")
        first = (door.wait_for(door_bench.PAGER_PROMPT, 120) - sent) * 1000.0
        door.settle(0.05)
        door.mark()
        door.send(b"S")
        door.at_menu()
        door.mark()
        door.send(b"N")
        door.wait_for(b"Name ")
        door.settle(0.1)
        door.send(MISSING_NAME)
        door.wait_for(MISSING_NAME)
        door.settle(0.05)
        door.mark()
        sent = time.monotonic()
        door.send(b"\r")
        whole = (door.wait_for(NOT_FOUND, 600) - sent) * 1000.0
        peak = peak_kb(door.pid)
        door.settle(0.05)
        door.send(b"k")
        door.at_menu()
    finally:
        door.finish()
    return menu, first, whole, peak


def bench_size(build_dir, binary, users, runs, kinds):
    work = tempfile.mkdtemp(prefix="ganvix-userbase-")
    try:
        made = time.monotonic()
        door_bench.make_board(build_dir, work, users)
        list_path = os.path.join(work, "users.list")
        with open(list_path, "wb") as f:
            subprocess.run([os.path.join(build_dir, "samples", "make_sample_board"),
                            os.path.join(work, "list"), str(users), "--list"],
                           check=True, stdout=f)
        shutil.rmtree(os.path.join(work, "list"), ignore_errors=True)
        chosen = []
        for kind in kinds:
            if kind != "tribbs" and not supported(binary, work, KINDS[kind]):
                print(f"  ({kind}: the door has no reader for it yet; left out)")
                continue
            if kind == "enigma":
                write_enigma_db(work, list_path)
            elif kind in BOARD_DIRS:
                subprocess.run([sys.executable, os.path.join(HERE, "make_user_bases.py"), kind,
                                str(users), os.path.join(work, BOARD_DIRS[kind]), "--list",
                                list_path], check=True, stdout=subprocess.DEVNULL,
                               env=dict(os.environ, TZ="UTC0"))
            chosen.append(kind)
        print(f"{users} users ({time.monotonic() - made:.0f} s to write the bases),"
              f" median of {runs}:")
        samples = {kind: [] for kind in chosen}
        for _ in range(runs):
            for kind in chosen:
                configure(work, KINDS[kind])
                samples[kind].append(one_door(binary, work))
        anchor = samples["tribbs"]
        print(f"  {'kind':16s} {'menu':>9s} {'V page 1':>9s} {'N whole':>10s} {'peak':>8s}"
              f"   ratio to TriBBS (page 1, N whole)")
        for kind in chosen:
            rows = samples[kind]
            med = [statistics.median(r[i] for r in rows) for i in range(4)]
            line = (f"  {kind:16s} {med[0]:7.0f}ms {med[1]:7.1f}ms {med[2]:8.0f}ms"
                    f" {med[3] / 1024:6.1f}MB")
            if kind != "tribbs":
                ratios = [statistics.median(r[i] / a[i] for r, a in zip(rows, anchor))
                          for i in (1, 2)]
                line += f"   {ratios[0]:5.2f} {ratios[1]:5.2f}"
                verdicts = []
                if max(ratios) > TARGET_RATIO:
                    verdicts.append(f"OVER {TARGET_RATIO}x")
                if med[1] > TARGET_FIRST_PAGE_MS:
                    verdicts.append(f"page 1 OVER {TARGET_FIRST_PAGE_MS:.0f} ms")
                if med[3] > TARGET_PEAK_KB:
                    verdicts.append("OVER 16 MB")
                line += "   " + (", ".join(verdicts) if verdicts else "within the targets")
            print(line, flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default=None)
    parser.add_argument("--users", default="10000,1000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--kinds", default=",".join(KINDS))
    args = parser.parse_args()
    build_dir = (os.path.abspath(args.build_dir) if args.build_dir
                 else os.path.join(door_bench.TOP, "build/release"))
    door_bench.build(build_dir)
    binary = os.path.join(build_dir, "src", "ganvix")
    kinds = [k for k in args.kinds.split(",") if k]
    for kind in kinds:
        if kind not in KINDS:
            parser.error(f"unknown kind {kind}")
    if "tribbs" not in kinds:
        kinds.insert(0, "tribbs")
    for users in (int(u) for u in args.users.split(",")):
        bench_size(build_dir, binary, users, args.runs, kinds)


if __name__ == "__main__":
    main()
