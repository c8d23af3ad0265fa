#!/usr/bin/env python3
"""A name search over a large board, end to end: the built door for a remote
caller on a pty, N with a surname that many users share, every pager prompt
answered at once. Reports the time from the Enter to the end of the search, the
rows found against the rows the board holds (the ratio must be 1.00: every
user counted, up to the last record), and the door's records per second beside
a plain open-pread-close loop over the same file (bench_userfile_bench in the
same run). Run by hand:

    bench/search_bench.py [BUILD_DIR] [USERS]

BUILD_DIR defaults to build/release (configured as scripts/demo does when
missing); USERS defaults to 100000.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import door_bench

SEARCH = b"Smith"
ROWS_PER_PAGE = 18
END_OF_SEARCH = b"End of search..."
NOTHING_FOUND = b"No Record Found"


def plain_rate(build_dir, users):
    """Records per second of open-pread-close, from the user-file benchmark."""
    binary = os.path.join(build_dir, "bench", "bench_userfile_bench")
    if not os.path.exists(binary):
        return None, None
    out = subprocess.run([binary, str(users)], check=True, capture_output=True,
                         text=True).stdout
    fetch = re.search(r"FetchUserRecord\s+(\d+)", out)
    plain = re.search(r"open-pread-close loop\s+(\d+)", out)
    return (float(fetch.group(1)) if fetch else None, float(plain.group(1)) if plain else None)


def main():
    build_dir = door_bench.build_dir_from_argv(1)
    users = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    door_bench.build(build_dir)
    try:
        door_bench.build(build_dir, ("bench_userfile_bench",))
    except subprocess.CalledProcessError:
        pass
    binary = os.path.join(build_dir, "src", "ganvix")
    work = tempfile.mkdtemp(prefix="ganvix-search-")
    try:
        door_bench.make_board(build_dir, work, users)
        names = door_bench.board_names(build_dir, work, users)
        matches = [i for i, name in enumerate(names) if SEARCH.upper() in name.upper()]
        expected_pages = (len(matches) - 1) // ROWS_PER_PAGE if matches else 0
        last_name = names[matches[-1]] if matches else b""

        door = door_bench.Door(binary, work)
        try:
            door.at_menu()
            door.mark()
            door.send(b"N")
            door.wait_for(b"Name ")
            door.settle(0.1)
            door.send(SEARCH)
            door.wait_for(SEARCH)
            door.settle(0.05)
            marker = re.compile(re.escape(END_OF_SEARCH) + b"|" + re.escape(NOTHING_FOUND))
            door.mark()
            start = time.monotonic()
            door.send(b"\r")
            pages = 0
            tail = b""
            while True:
                new = door.pump(1.0)
                window = tail + new
                prompts = window.count(door_bench.PAGER_PROMPT)
                if prompts:
                    door.send(b" " * prompts)
                    pages += prompts
                found = marker.search(window)
                if found:
                    seconds = time.monotonic() - start
                    nothing = found.group(0) == NOTHING_FOUND
                    break
                cut = window.rfind(door_bench.PAGER_PROMPT)
                tail = (window[cut + len(door_bench.PAGER_PROMPT):] if cut >= 0 else window)[-64:]
                if time.monotonic() - start > 600:
                    raise TimeoutError("search")
            last_page = bytes(door.seen[door.seen.rfind(door_bench.PAGER_PROMPT):])
            last_shown = bool(last_name) and last_name in last_page
        finally:
            door.finish()
        fetch, plain = plain_rate(build_dir, users)

        print(f"N \"{SEARCH.decode()}\" over {users} users, every pager prompt answered at once:")
        print(f"  end of search after    {seconds * 1000:10.1f} ms"
              f" ({'No Record Found' if nothing else 'End of search'})")
        found_pages = 0 if nothing else pages
        ratio = (found_pages / expected_pages) if expected_pages else (1.0 if nothing else 0.0)
        print(f"  pages shown            {found_pages:10d} of {expected_pages} "
              f"({len(matches)} matching users)  ratio {ratio:5.2f} (target 1.00)")
        print(f"  last match (record {matches[-1] + 1 if matches else 0}) shown: "
              f"{'yes' if last_shown else 'no'}")
        door_rate = users / seconds
        if not nothing:
            print(f"  door's search          {door_rate:10.0f} records/s")
        if plain:
            print(f"  open-pread-close loop  {plain:10.0f} records/s"
                  + (f"  ratio {door_rate / plain:5.2f}" if not nothing else ""))
            print(f"  FetchUserRecord        {fetch:10.0f} records/s  ratio {fetch / plain:5.2f}"
                  " (target at least 0.90)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
