#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the sample boards
and a few hand-made inputs. Each seed is laid out as its target reads its input
(see the target's header comment). Run again after a sample changes; the output
is committed. The real drop files other boards wrote stay where they are,
beside the clone in ../shared: scripts/fuzz adds them as seeds of their own."""
import pathlib
import re

root = pathlib.Path(__file__).resolve().parent.parent
boards = root / "samples" / "boards"
out = root / "fuzz" / "corpus"


def put(target, name, data):
    d = out / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


def crlf(*lines):
    return b"".join(l + b"\r\n" for l in lines)


# text: split byte, then text and pattern.
for i, (s, p) in enumerate([(b"JOHN SMITH", b"smi"), (b"Mary Ann Jones", b"ANN"),
                            (b"\x82lan Pfister", b"Lloyd"), (b" Tymczak, A.", b"")]):
    put("text", f"seed{i}", bytes([len(s) + 1]) + s + p)

# line_reader: no script (texts to the end), or a script of reads.
for cfg in sorted(boards.glob("*/GANVIX.CFG")):
    put("line_reader", cfg.parent.name, b"\x00" + cfg.read_bytes())
put("line_reader", "numbers", b"\x06" + bytes([2, 0, 2, 3 | 0x20, 2, 1]) +
    b"  \t\r\n-42\r\n\n2147483648\r\nx\rline\n+7 rest\r\n\x1aafter")

# config: mode byte (0 drop file, 1 and 2 local logon, 3 no file name), then the file.
for cfg in sorted(boards.glob("*/GANVIX.CFG")):
    mode = 2 if cfg.parent.name == "local" else 0
    put("config", cfg.parent.name, bytes([mode]) + cfg.read_bytes())

# drop files, text formats: the file itself. The types come from the one table.
rows = re.findall(r'^DROP_FILE_TYPE\("[^"]*", "([^"]+)", .*, \w+, (\w+)\)$',
                  (root / "src" / "door" / "drop_file_types.def").read_text(), re.M)
drop_targets = {name: "drop_" + fmt for name, fmt in rows if fmt != "pcboard"}
for name, target in drop_targets.items():
    for f in sorted(boards.glob(f"*/{name}")):
        put(target, f.parent.name, f.read_bytes())

put("drop_door32_sys", "socket", crlf(b"2", b"5", b"38400", b"Board 1.0", b"7", b"Ann Lee",
                                      b"ann", b"50", b"30", b"1", b"3"))
put("drop_door32_sys", "local", crlf(b"0", b"0", b"0", b"", b"1", b"Sysop", b"", b"255", b"60",
                                     b"0", b"1"))

# BBSDEV.DRP as ENiGMA's writer gives it (a caller on node 3 on the standard
# streams), one on a socket with a logoff time, and one in UTF-8 with roles.
bbsdev = [b"1.0", b"stdio", b"", b"NuSkooler", b"42", b"132", b"37", b"Y", b"N", b"", b"",
          b"IBM437", b"en-US", "ENiGMA½ BBS 0.5.1".encode(), b"Xibalba", b"sysop", b"30", b"3",
          b"N"]
put("drop_bbsdev_drp", "enigma", crlf(*bbsdev))
put("drop_bbsdev_drp", "socket", crlf(*(bbsdev[:1] + [b"socket", b"5"] + bbsdev[3:10] +
                                        [b"2026-12-22T13:45:10+01:00"] + bbsdev[11:])))
put("drop_bbsdev_drp", "utf8", crlf(*(bbsdev[:3] + ["Renée ░".encode()] + bbsdev[4:9] +
                                      [b"1.316", b"2026-12-22T12:45:00Z", b"UTF-8"] +
                                      bbsdev[12:16] + [b"cosysop", b"12", b"Y"])))

# PCBOARD.SYS: its length byte, the record, then USERS.
pcb = (boards / "pcb" / "PCBOARD.SYS").read_bytes()
users = (boards / "pcb" / "USERS").read_bytes()
put("drop_pcboard", "pcb", bytes([len(pcb)]) + pcb + users[:1200])
put("drop_pcboard", "short", bytes([100]) + pcb[:100] + users[:10])

# local_ansi: what door output sends, and broken sequences.
put("local_ansi", "colours", b"\x1b[0;1;33;44mHello\x1b[0;37;40m\r\n\x1b[5;31mblink\x1b[m")
put("local_ansi", "cursor", b"\x1b[2J\x1b[10;20HX\x1b[s\x1b[1;1H\x1b[K\x1b[u\x1b[3A\x1b[2B\x1b[5C\x1b[4D\x1b[H")
put("local_ansi", "broken", b"\x1b[\x1b[99999;;;m\x1b[2J\x1b[;H\x1b[" + b"9" * 300 + b"m\x1bX\x08\x08\t\x0c" + b"A" * 2000)

# user_record: mode 0 (a record, then a city), mode 1 (a file).
def record(name, city, state, last):
    r = bytearray(1024)
    for off, v in ((0, name), (220, city), (251, state), (391, last)):
        r[off:off + len(v)] = v
    return bytes(r)

r1 = record(b"JOHN SMITH", b"Springfield", b"IL", b"12/22/26 13:05")
r2 = record(b"MARY ANN JONES", b"", b"", b"01/01/80 00:00")
put("user_record", "record", b"\x00" + r1 + b"Not Available.")
put("user_record", "unterminated", b"\x00" + b"\xff" * 1024)
put("user_record", "file", b"\x01" + r1 + r2)
put("user_record", "cut_short", b"\x01" + r1 + r2[:700])

# user_row: mode (bit 0 remote, bit 1 ANSI, bit 2 blue row, then the row), a record.
put("user_row", "remote_ansi", b"\x03" + r1)
put("user_row", "local_empty_city", b"\x04" + r2)
put("user_row", "remote_plain_long", b"\x09" + record(b"N" * 300, b"C" * 40, b"S" * 200, b"12/22/26"))

# caller_line: what the caller types.
put("caller_line", "search", b"Smith\r")
put("caller_line", "edits", b"AB\x08C\r\x08\x08x\x13y\x11z\r" + b"q" * 300 + b"\r")
put("caller_line", "controls", bytes(range(256)))

# uart: port, irq index, then operations (see uart_fuzzer.cpp).
put("uart", "echo", bytes([0, 0, 0, 5]) + b"hello" + bytes([1, 2, ord("A"), 2, ord("B"), 8]))
put("uart", "xoff", bytes([1, 2, 0, 3, 0x13, ord("x"), 0x11, 2, ord("Z"), 0, 2, 0x13, 0x13, 2, ord("Q"), 1]))
put("uart", "cts", bytes([2, 4, 3, 2, ord("a"), 3, 5, 2, ord("b"), 5, 4, 8, 2, ord("c"), 4, 8]))
put("uart", "params", bytes([3, 7, 6, 0, 0, 0x4b, 0, 8, 0, 1, 7, 4, 6, 0xff, 0xff, 0xff, 0xff, 5, 3, 2, 9, 200]))

# board_records: the format (0 user.tab, 1 user.dat, 2 user.lst, 3 users.dat),
# then one record as the board writes it.
tab = [b""] * 68
tab[0:2] = [b"1", b"Bobcat"]
tab[9], tab[16], tab[30], tab[47] = b"Dockside, WA", b"26914", b"20270102T091500Z", b"S3CRET!"
line = b"\t".join(tab)
put("board_records", "user_tab", b"\x00" + line + b"\t" * (999 - len(line)) + b"\n")
dat = bytearray(b"\x03" * 834)
dat[0:6], dat[276:288], dat[354:362], dat[538:543], dat[610:617] = (
    b"Bobcat", b"Dockside, WA", b"6b38c014", b"26916", b"S3CRET!")
put("board_records", "user_dat", b"\x01" + bytes(dat))
lst = bytearray(1024)
lst[0:6], lst[116:124], lst[147:149], lst[165:172] = b"BOBCAT", b"Dockside", b"WA", b"S3CRET!"
lst[796:800] = (1798881300).to_bytes(4, "little")
put("board_records", "user_lst", b"\x02" + bytes(lst))
mys = bytearray(1536)
mys[8:15], mys[70:78], mys[117:130] = b"\x06Bobcat", b"\x07S3CRET!", b"\x0cDockside, WA"
mys[1048:1052] = (0x5E2249E0).to_bytes(4, "little")
put("board_records", "users_dat", b"\x03" + bytes(mys))

# telnet: the read size byte, then what a telnet client sends.
put("telnet", "negotiation", b"\x02\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
    b"\xff\xfd\x00smith\r\x00")
put("telnet", "commands", b"\x00\xff\xf1a\xff\xf6b\xff\xff\xffc\r\n\xff\xfe\x01\xff\xfc\x00\r")

# attach_message: piece size, then what a client sends (type, u16 length, payload).
def message(kind, payload=b""):
    return bytes([kind, len(payload) & 0xFF, len(payload) >> 8]) + payload


hello_keys = message(0x01, b"GNVX\x01\x00\x02")
put("attach_message", "session", b"\x07" + hello_keys + message(0x02, b"ab\x00\x41") +
    message(0x05, b"\x19\x00\x50\x00") + message(0x04, b"ls\r") + message(0x03))
put("attach_message", "screen", b"\x3f" + message(0x83, b"\x05\x02\x01" + b"\x01" + b"A\x07" * 80))
put("attach_message", "huge", b"\x00" + b"\x83\xff\xff" + b"x" * 64)
