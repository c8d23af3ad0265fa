#!/usr/bin/env python3
"""The name and SoundEx searches over an ENiGMA user database against the same
users in a TriBBS user file, end to end: the built door for a remote caller on
a pty, N and S with a surname many users share, every pager prompt answered at
once. The users are the sample board's generator's; the database holds them in
ENiGMA's layout (write-ahead log on, the password properties beside the ones
the door reads). Reports, for each user base, the median time from the Enter to
the end of the search, and the ratio of the database's time to the file's. Run
by hand:

    bench/user_base_bench.py [BUILD_DIR] [USERS] [RUNS]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing); USERS defaults to 10000, RUNS to 5.
"""
import datetime
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

import door_bench

SEARCH = b"Smith"
END = re.compile(rb"End of search\.\.\.|No Record Found")
TARGET_MS = 100.0


def write_enigma_db(build_dir, work, users):
    """The generator's users as ENiGMA keeps them, in work/db/user.sqlite3."""
    out = subprocess.run([os.path.join(build_dir, "samples", "make_sample_board"),
                          os.path.join(work, "list"), str(users), "--list"],
                         check=True, capture_output=True).stdout
    os.makedirs(os.path.join(work, "db"), exist_ok=True)
    db = sqlite3.connect(os.path.join(work, "db", "user.sqlite3"))
    db.executescript(
        "PRAGMA journal_mode=WAL;"
        # ENiGMA keeps user_name unique; the generator repeats a few names, and
        # the door reads by id, so the bench's table goes without that index.
        "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL);"
        "CREATE TABLE user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
        " prop_value VARCHAR, UNIQUE(user_id, prop_name));")
    for number, line in enumerate(out.splitlines(), 1):
        name, city, _state, last_call = (f.decode("cp437") for f in line.split(b"\t")[:4])
        db.execute("INSERT INTO user VALUES (?, ?)", (number, name))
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
            db.execute("INSERT INTO user_property VALUES (?, ?, ?)", (number, prop, value))
    db.commit()
    db.close()


def configure(work, line7):
    with open(os.path.join(work, "GANVIX.CFG"), "wb") as f:
        f.write(b"TRIBBS\r\ndrop\r\nBench Board\r\n\r\n0\r\nboard\r\n" + line7 + b"\r\n")


def timed_search(binary, work, key):
    """Milliseconds from the Enter of the search text to the end of the search,
    and the full pages the caller was shown on the way."""
    door = door_bench.Door(binary, work, env={"TZ": "UTC0"})
    try:
        door.at_menu()
        door.send(key)
        door.wait_for(b"Name ")
        door.settle(0.1)
        door.send(SEARCH)
        door.wait_for(SEARCH)
        door.settle(0.05)
        door.mark()
        start = time.monotonic()
        door.send(b"\r")
        tail = b""
        pages = 0
        while True:
            new = door.pump(1.0)
            window = tail + new
            prompts = window.count(door_bench.PAGER_PROMPT)
            if prompts:
                door.send(b" " * prompts)
                pages += prompts
            if END.search(window):
                seconds = time.monotonic() - start
                break
            cut = window.rfind(door_bench.PAGER_PROMPT)
            tail = (window[cut + len(door_bench.PAGER_PROMPT):] if cut >= 0 else window)[-64:]
            if time.monotonic() - start > 120:
                raise TimeoutError("search")
    finally:
        door.finish()
    return seconds * 1000.0, pages


def main():
    build_dir = door_bench.build_dir_from_argv(1)
    users = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    door_bench.build(build_dir)
    binary = os.path.join(build_dir, "src", "ganvix")
    work = tempfile.mkdtemp(prefix="ganvix-userbase-")
    try:
        door_bench.make_board(build_dir, work, users)
        write_enigma_db(build_dir, work, users)
        bases = (("TriBBS USERS.DAT", b""), ("ENiGMA user.sqlite3", b"ENIGMA db/user.sqlite3"))
        print(f"\"{SEARCH.decode()}\" over {users} users, Enter to the end of the search,"
              f" median of {runs}:")
        for key, label in ((b"N", "N (name)"), (b"S", "S (SoundEx)")):
            times = {}
            for base, line7 in bases:
                configure(work, line7)
                samples = [timed_search(binary, work, key) for _ in range(runs)]
                times[base] = statistics.median(ms for ms, _ in samples)
                print(f"  {label:12s} {base:20s} {times[base]:8.1f} ms"
                      f"  ({samples[0][1]} full pages)")
            ratio = times[bases[1][0]] / times[bases[0][0]]
            verdict = "under" if times[bases[1][0]] < TARGET_MS else "OVER"
            print(f"  {label:12s} database / file      {ratio:8.2f}"
                  f"  ({verdict} the {TARGET_MS:.0f} ms target)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
