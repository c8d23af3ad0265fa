"""Shared pieces of the end-to-end benchmarks: building the door, a generated
board with a remote caller, the door started on a caller's pty (headless, or
with the sysop's view on a second pty), and the raw pty anchor.

The benchmarks run the built door exactly as a board does: the caller's line is
a pty named by GANVIX_COM1 and the benchmark plays the caller on its far side.
"""
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time
import tty

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PAGER_PROMPT = b"continue... "
MENU_PROMPT = b"Command? "
ANSI_QUERY = b"\x1b[6n"


def build(build_dir, targets=("ganvix", "make_sample_board")):
    """Configures build_dir as scripts/demo does when it is missing, then builds."""
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", TOP, "-B", build_dir, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
                        "-DGANVIX_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j8", "--target", *targets],
                   check=True, stdout=subprocess.DEVNULL)


def build_dir_from_argv(index=1):
    if len(sys.argv) > index and not sys.argv[index].startswith("-"):
        return os.path.abspath(sys.argv[index])
    return os.path.join(TOP, "build/release")


def make_board(build_dir, work, users, time_limit=60):
    """A board of users generated users in work/board, the configuration in
    work/GANVIX.CFG and a TRIBBS.SYS for a remote ANSI caller on COM1."""
    board = os.path.join(work, "board")
    os.makedirs(board, exist_ok=True)
    os.makedirs(os.path.join(work, "drop"), exist_ok=True)
    subprocess.run([os.path.join(build_dir, "samples", "make_sample_board"), board,
                    str(users)], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "GANVIX.CFG"), "wb") as f:
        f.write(b"TRIBBS\r\ndrop\r\nBench Board\r\n\r\n0\r\nboard\r\n")
    with open(os.path.join(work, "drop", "TRIBBS.SYS"), "wb") as f:
        f.write(b"1\r\nJane Caller\r\n\r\n20\r\n\r\nY\r\n%d\r\n\r\n\r\n\r\n1\r\n1\r\n38400\r\n"
                % time_limit)


def board_names(build_dir, work, users):
    """The generated users' names, in record order."""
    out = subprocess.run([os.path.join(build_dir, "samples", "make_sample_board"),
                          os.path.join(work, "list"), str(users), "--list"],
                         check=True, capture_output=True).stdout
    return [line.split(b"\t")[0] for line in out.splitlines()]


def raw_pty():
    """A pty pair in raw mode: (master, slave, slave path)."""
    master, slave = os.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    os.set_blocking(master, False)
    return master, slave, os.ttyname(slave)


def set_size(fd, rows, columns):
    import fcntl
    import struct
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class Door:
    """The built door for a remote caller on a pty; the benchmark is the caller.
    With view set, the door's standard streams are a second pty of 80 x 25 (the
    sysop's terminal), drained and thrown away; else they are /dev/null and the
    door runs headless."""

    def __init__(self, binary, work, view=False, env=None, line="pty"):
        """line: "pty" (a pty named by GANVIX_COM1), "stdio" (the pty as the
        door's standard input and output, no GANVIX_COM1: how present-day
        boards start a door; headless), "socket" (one end of a socket pair
        handed over as fd:N) or "telnet" (the same as telnet:fd:N)."""
        passed = ()
        if line in ("pty", "stdio"):
            self.caller, caller_slave, caller_path = raw_pty()
            line_text = caller_path
        else:
            import socket
            ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
            self.caller = os.dup(ours.fileno())
            caller_slave = os.dup(theirs.fileno())
            ours.close()
            theirs.close()
            os.set_blocking(self.caller, False)
            os.set_inheritable(caller_slave, True)
            passed = (caller_slave,)
            line_text = ("telnet:" if line == "telnet" else "") + "fd:%d" % caller_slave
        environment = dict(os.environ)
        # A run directory of the benchmark's own: no other door's sysop
        # tools on the machine knock at these doors' attach sockets.
        environment.update({"GANVIX_COM1": line_text, "TERM": "xterm-256color",
                            "LINES": "25", "COLUMNS": "80",
                            "GANVIX_RUN_DIR": os.path.join(work, "run")})
        environment.update(env or {})
        self.sysop = None
        if line == "stdio":
            del environment["GANVIX_COM1"]
            streams = dict(stdin=caller_slave, stdout=caller_slave, stderr=subprocess.DEVNULL,
                           start_new_session=True)
        elif view:
            self.sysop, sysop_slave, _ = raw_pty()
            set_size(sysop_slave, 25, 80)
            streams = dict(stdin=sysop_slave, stdout=sysop_slave, stderr=subprocess.DEVNULL,
                           start_new_session=True)
        else:
            streams = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self.process = subprocess.Popen([binary, "GANVIX.CFG"], cwd=work, env=environment,
                                        pass_fds=passed, **streams)
        os.close(caller_slave)
        if view:
            os.close(sysop_slave)
        self.seen = bytearray()  # caller's bytes since the last mark
        self.received = 0  # caller's bytes in all
        self.digest = None  # a hashlib object that takes every caller's byte, when set
        self.query_tail = b""  # the end of the last read, where a query may begin

    @property
    def pid(self):
        return self.process.pid

    def fds(self):
        return [self.caller] + ([self.sysop] if self.sysop is not None else [])

    def pump(self, timeout):
        """Reads what is there (waiting up to timeout for the first bytes);
        returns the caller's new bytes."""
        ready, _, _ = select.select(self.fds(), [], [], timeout)
        new = b""
        for fd in ready:
            try:
                data = os.read(fd, 1 << 17)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if fd == self.caller:
                new += data
        self.seen += new
        if self.digest is not None:
            self.digest.update(new)
        self.received += len(new)
        return new

    def answer_queries(self, new):
        # An ANSI terminal answers the cursor-position query (the start-up
        # round's and both of the character-set probe's); the RIPscrip query
        # stays unanswered, so the door runs in ANSI. A query split between
        # two reads is answered once it is whole.
        window = self.query_tail + new
        for _ in range(window.count(ANSI_QUERY)):
            self.send(b"\x1b[1;1R")
        cut = window.rfind(ANSI_QUERY)
        rest = window[cut + len(ANSI_QUERY):] if cut >= 0 else window
        self.query_tail = bytes(rest[-(len(ANSI_QUERY) - 1):])

    def wait_for(self, needle, timeout=30.0):
        deadline = time.monotonic() + timeout
        while needle not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(needle)
            self.answer_queries(self.pump(min(left, 0.5)))
        return time.monotonic()

    def mark(self):
        self.seen = bytearray()

    def send(self, data):
        os.write(self.caller, data)

    def at_menu(self, timeout=30.0):
        self.wait_for(MENU_PROMPT, timeout)
        self.settle(0.1)

    def settle(self, quiet):
        while self.pump(quiet):
            pass

    def finish(self):
        """Returns to the board (R) and waits for the door's end."""
        self.mark()
        self.send(b"R")
        return self.wait_for_end()

    def wait_for_end(self):
        """Pumps until the program ends (ending it after 30 seconds), closes
        the ptys and returns its exit code."""
        deadline = time.monotonic() + 30
        while self.process.poll() is None and time.monotonic() < deadline:
            self.pump(0.1)
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
        for fd in self.fds():
            os.close(fd)
        return self.process.returncode


class TightList(Door):
    """bench/tight_list.cpp on a caller's pty: the listing's anchor, driven as
    the door is (send, pump, run_paged)."""

    def __init__(self, program, users_file):
        self.caller, caller_slave, caller_path = raw_pty()
        self.sysop = None
        self.process = subprocess.Popen([program, caller_path, users_file],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        start_new_session=True)
        os.close(caller_slave)
        self.seen = bytearray()
        self.received = 0
        self.digest = None
        self.query_tail = b""

    def finish(self):
        """Waits for the program's end (it ends after the key that answers
        the end-of-list prompt)."""
        return self.wait_for_end()


def run_paged(door, command, end_marker, timeout=600.0):
    """Sends command and answers every pager prompt at once with a space, until
    end_marker arrives. Returns (seconds, caller bytes, pages)."""
    door.mark()
    received_before = door.received
    pages = 0
    start = time.monotonic()
    door.send(command)
    tail = b""
    deadline = start + timeout
    while True:
        new = door.pump(1.0)
        if not new:
            if time.monotonic() > deadline:
                raise TimeoutError(end_marker)
            continue
        window = tail + new
        prompts = window.count(PAGER_PROMPT)
        if prompts:
            door.send(b" " * prompts)
            pages += prompts
        if end_marker in window:
            break
        tail = window[-64:]
        # Only the bytes after the last whole prompt can start the next one.
        cut = window.rfind(PAGER_PROMPT)
        if cut >= 0:
            tail = window[cut + len(PAGER_PROMPT):][-64:]
        if len(door.seen) > (1 << 20):
            door.seen = door.seen[-4096:]
    seconds = time.monotonic() - start
    return seconds, door.received - received_before, pages


def raw_pty_rate(total=64 << 20, chunk=4096):
    """Bytes per second of chunk-sized writes to a pty by another process, read
    on the master as the benchmarks read the door: the line's own limit."""
    master, slave, _ = raw_pty()
    pid = os.fork()
    if pid == 0:
        os.close(master)
        block = b"x" * chunk
        written = 0
        while written < total:
            written += os.write(slave, block)
        os._exit(0)
    os.close(slave)
    got = 0
    start = time.monotonic()
    while got < total:
        select.select([master], [], [], 1.0)
        try:
            got += len(os.read(master, 1 << 17))
        except BlockingIOError:
            continue
    seconds = time.monotonic() - start
    os.waitpid(pid, 0)
    os.close(master)
    return total / seconds


def cpu_nanos(pid):
    """CPU time the process has used, in nanoseconds."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // os.sysconf("SC_CLK_TCK")


def context_switches(pid):
    """Voluntary plus involuntary context switches: each wake-up of a process
    that blocks is one of them."""
    total = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total
