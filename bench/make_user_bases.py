#!/usr/bin/env python3
"""Writes a board's user file of COUNT users in the layout the board itself
writes, for the benchmarks and for trying the door on a large board:

    bench/make_user_bases.py KIND COUNT DIR [--list FILE] [--seed SEED]

KIND is one of
    synchronet-tab  DIR/user/user.tab  (Synchronet 3.20 and later; SYNCHRONET DIR)
    synchronet-dat  DIR/user/user.dat  (Synchronet 3.19 and older; SYNCHRONET DIR)
    wwiv            DIR/user.lst       (WWIV 5; WWIV DIR)
    mystic          DIR/users.dat      (Mystic 1.10; MYSTIC DIR)
and the door's configuration line 7 for it is the one in brackets (DIR as a
DOS path the door resolves). COUNT may be anything from 0 to a few million.

The users come from --list FILE, one per line as make_sample_board's --list
prints them (name TAB city TAB state TAB "MM/DD/YY HH:MM" in local time; "-"
is standard input), so the file holds the same users as a TriBBS USERS.DAT
made from the same list; the first COUNT lines are taken, and when the list
runs out it starts again. Without --list the users are generated here from
SEED (default 1): names of two words out of small tables, cities and states,
last calls over the past five years. Every user is an ordinary listed one, and
every record holds the password "S3CRET!" where the board keeps its own, so a
benchmark reads records as full as the board's. Dates are written as each
board stores them (Synchronet and WWIV in UTC, Mystic in local time), under
the time zone in force (TZ).

None of these files can be sparse: every 4096-byte block of each holds some
field of a record (Synchronet pads with TAB or ETX, and a WWIV or Mystic
record has names, dates and a password in every kilobyte or so), so the files
are written whole: a million users is 1000 MB (user.tab), 834 MB (user.dat),
1025 MB (user.lst) or 1536 MB (users.dat). Prints the path of the file written.
"""
import argparse
import itertools
import os
import random
import sys
import time

FIRST = ["John", "Mary", "Kim", "Pat", "Lee", "Ann", "Bob", "Sue", "Tom", "Zoe",
         "Max", "Ida", "Ray", "Eve", "Sam", "Joy", "Ned", "Amy", "Ben", "Fay"]
LAST = ["Smith", "Jones", "Brown", "Lee", "Doe", "Miller", "Davis", "Garcia",
        "Wilson", "Moore", "Taylor", "Clark", "Hall", "Young", "King", "Wright"]
PLACES = [("Seattle", "WA"), ("Spokane", "WA"), ("Walla Walla", "WA"), ("Boise", "ID"),
          ("Portland", "OR"), ("Minneapolis", "MN"), ("Jackson", "MS"),
          ("Smithfield", "RI"), ("Malm\u00f6", "SE"), ("", "")]
SECRET = b"S3CRET!"
CP437 = "cp437"

KINDS = {
    "synchronet-tab": os.path.join("user", "user.tab"),
    "synchronet-dat": os.path.join("user", "user.dat"),
    "wwiv": "user.lst",
    "mystic": "users.dat",
}


def generated_users(seed):
    rng = random.Random(seed)
    now = int(time.time())
    while True:
        city, state = rng.choice(PLACES)
        when = time.localtime(now - rng.randrange(5 * 365 * 86400))
        yield (f"{rng.choice(FIRST)} {rng.choice(LAST)}".encode(CP437), city.encode(CP437),
               state.encode(CP437), time.strftime("%m/%d/%y %H:%M", when).encode())


def listed_users(path):
    stream = sys.stdin.buffer if path == "-" else open(path, "rb")
    users = []
    with stream:
        for line in stream:
            fields = line.rstrip(b"\r\n").split(b"\t")
            fields += [b""] * (4 - len(fields))
            users.append(tuple(fields[:4]))
    if not users:
        sys.exit(f"make_user_bases: {path} lists no users")
    return itertools.cycle(users)


def local_moment(last_call):
    """(struct_time local, Unix seconds) of "MM/DD/YY HH:MM"; None when empty."""
    try:
        month, day, year = (int(x) for x in last_call[:8].decode().split("/"))
        hour, minute = (int(x) for x in last_call[9:14].decode().split(":"))
    except ValueError:
        return None
    year += 1900 if year >= 80 else 2000
    local = (year, month, day, hour, minute, 0, 0, 0, -1)
    seconds = int(time.mktime(local))
    return time.localtime(seconds), seconds


def put(record, offset, value, length):
    value = value[:length]
    record[offset:offset + len(value)] = value


def pascal(record, offset, value, length):
    value = value[:length]
    record[offset] = len(value)
    record[offset + 1:offset + 1 + len(value)] = value


def location(city, state):
    return city + b", " + state if state else city


def synchronet_tab(number, name, city, state, last_call):
    moment = local_moment(last_call)
    laston = time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(moment[1])).encode() if moment else b""
    fields = [b""] * 68
    fields[0] = str(number).encode()
    fields[1] = name[:25]
    fields[2] = name[:25]
    fields[3] = name[:8]
    fields[9] = location(city, state)[:30]
    fields[11] = b"555-0100"
    fields[16] = b"26914"
    fields[30] = laston
    fields[32] = b"1"
    fields[47] = SECRET
    fields[49] = b"50"
    line = b"\t".join(fields)
    return line + b"\t" * (999 - len(line)) + b"\n"


def synchronet_dat(number, name, city, state, last_call):
    del number
    moment = local_moment(last_call)
    record = bytearray(b"\x03" * 834)
    put(record, 0, name, 25)
    put(record, 25, name, 25)
    put(record, 276, location(city, state), 30)
    put(record, 318, SECRET, 8)
    put(record, 354, b"%x" % (moment[1] if moment else 0), 8)
    put(record, 538, b"26916", 8)
    put(record, 610, SECRET, 40)
    return bytes(record)


def wwiv(number, name, city, state, last_call):
    del number
    moment = local_moment(last_call)
    record = bytearray(1024)
    put(record, 0, name.upper(), 30)
    put(record, 116, city, 30)
    put(record, 147, state.upper(), 2)
    put(record, 165, SECRET, 8)
    if moment:
        put(record, 174, time.strftime("%m/%d/%y", moment[0]).encode(), 8)
        record[796:800] = (moment[1] & 0xFFFFFFFF).to_bytes(4, "little")
    return bytes(record)


def mystic(number, name, city, state, last_call):
    moment = local_moment(last_call)
    record = bytearray(1536)
    record[0:4] = number.to_bytes(4, "little")
    pascal(record, 8, name, 30)
    pascal(record, 39, name, 30)
    pascal(record, 70, SECRET, 15)
    pascal(record, 117, location(city, state), 25)
    if moment:
        t = moment[0]
        packed = ((t.tm_year - 1980) << 25 | t.tm_mon << 21 | t.tm_mday << 16 |
                  t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec // 2)
        record[1048:1052] = packed.to_bytes(4, "little")
    return bytes(record)


WRITERS = {"synchronet-tab": synchronet_tab, "synchronet-dat": synchronet_dat,
           "wwiv": wwiv, "mystic": mystic}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kind", choices=sorted(KINDS))
    parser.add_argument("count", type=int)
    parser.add_argument("dir")
    parser.add_argument("--list", help="the users, as make_sample_board --list prints them")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.count < 0:
        parser.error("COUNT must not be negative")
    users = listed_users(args.list) if args.list else generated_users(args.seed)
    path = os.path.join(args.dir, KINDS[args.kind])
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    write = WRITERS[args.kind]
    with open(path, "wb") as out:
        if args.kind == "wwiv":
            out.write(bytes(1024))  # record 0 is not a user
        chunk = []
        for number, user in zip(range(1, args.count + 1), users):
            chunk.append(write(number, *user))
            if len(chunk) == 4096:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk))
    print(path)


if __name__ == "__main__":
    main()
