#!/usr/bin/env python3
"""Protocol soak: the real server on one engine, fed random client lines over loopback.

Batches of random lines (every byte value but LF, long runs, long lines, commands with garbage
arguments, odd voice names, frequent stops) go to the server; each batch ends with "~B" and "~T",
and the "~T" reply must come within a bound. At the end "~Q" must end the server with exit code 0,
no mbrola child of it may be left, and its standard error must hold no sanitizer report.

    tests/protocolSoak.py --server build/vozuReda --engine 5 --seconds 600
    tests/protocolSoak.py --server build-asan/vozuReda --engine 3 --seconds 3600 --seed 7

Exit code 0 when everything held, 1 on a failure (the seed and the last batch are printed, so a
run can be repeated), 77 when the engine is not available on this machine.
"""

import argparse
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

GREETING = b"+++ Servidor de fala - v1.2"
NO_ENGINE = b"--- Nenhum sistema Sapi"
PITCH_AND_RATE = re.compile(rb"^-?\d+;-?\d+;10$")
SANITIZER_REPORT = re.compile(rb"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:")
SKIP = 77

# Bytes a line may hold: everything but LF, which would end it early.
LINE_BYTES = bytes(b for b in range(256) if b != 0x0A)
PIECES = [b"!", b".", b"...", b"?!", b"x.", b"X.x. ", b"\xe9.", b"(", b"\"", b"$", b"-", b"9", b"ab1",
          b"\xd0\xdf", b"\x07", b"\x00", b"\r", b"\t", b"\x1b[31m", b"\x01" b"450S", b"<speak>", b"[[p]]",
          b"~", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xff\xfe", b"Ol\xe1, bom dia. ",
          b"Hello there. ", b"http://www.example.com/a?b=c&d=e ", b"1.000.000,00 ", b"Sr. ", b"1\xba "]
ODD_NAMES = [b"", b"\"", b"\"\"", b"\"unbalanced", b"\"a\"b\"", b"-1 -1", b"4 0", b"5 99999", b"3 -7",
             b"4 2147483648", b"5 -2147483649", b"9 1", b"0 0", b"pt-br", b"\"English (America)\"",
             b"velisa", b"\"Portuguese (Brazil)", b"x" * 300, b"\xff\xfe\x00", b"3", b"4", b"5"]
NUMBERS = [b"", b"0", b"-1", b"1", b"10", b"-10", b"2147483647", b"-2147483648", b"2147483648", b"9" * 200,
           b"0x7FFFFFFF", b"$FFFFFFFF", b"1e9", b"abc", b" 5 ", b"--5", b"+7", b"\x00" b"5", b"5;6"]


def random_text(rng, max_line):
    kind = rng.random()
    if kind < 0.3:  # any bytes
        return bytes(rng.choice(LINE_BYTES) for _ in range(rng.randint(0, min(max_line, 300))))
    if kind < 0.55:  # pieces the libraries treat specially
        line = b""
        while len(line) < rng.randint(1, max_line):
            line += rng.choice(PIECES)
        return line[:max_line]
    if kind < 0.8:  # a long run of one piece or byte
        unit = rng.choice(PIECES + [bytes([rng.choice(LINE_BYTES)])])
        return (unit * (max_line // len(unit) + 1))[: rng.randint(1, max_line)]
    words = [b"casa", b"bonita", b"hello", b"world", b"voz", b"servidor", b"fala"]
    return b" ".join(rng.choice(words) for _ in range(rng.randint(1, max(1, max_line // 8))))[:max_line]


# Commands that close and start the engine (a selection, new parameters, the listing, which goes
# through every engine); each waits for the utterance the library is analysing. One a batch.
RESTARTING = b"SPR?"


def random_command(rng, engine, max_line, may_restart):
    """A command with a garbage argument; a voice selection comes back to the engine under test.

    A selection closes the engine, which lets the speech in progress end first: it follows a stop,
    as a client's does, so that the answer does not wait for the random speech before it."""
    letter = bytes([rng.choice(b"SPRUVDIG?BSPR" if may_restart else b"UVDIGB")])
    if rng.random() < 0.3:
        letter = letter.lower()
    if letter in b"Ss":
        return [b"~B", b"~" + letter + rng.choice([b"", b" "]) + rng.choice(ODD_NAMES), b"~S %d 1" % engine]
    if letter in b"PRUpru":
        return [b"~" + letter + rng.choice([b"", b" "]) + rng.choice(NUMBERS)]
    if letter in b"Dd":
        return [b"~" + letter + random_text(rng, max_line)]
    return [b"~" + letter]


def as_text(line):
    """A random line that would select a voice or set a parameter is sent as text (a blank first)."""
    return b" " + line if line[:2].upper() in (b"~S", b"~P", b"~R") else line


def is_reserved(line):
    """Lines the random part never sends: the checkpoint and quit (a trailing CR still makes one)."""
    bare = line[:-1] if line.endswith(b"\r") else line
    return bare.upper() in (b"~Q", b"~T")


def mbrola_children(pid):
    children = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index(b"(") + 1 : stat.rindex(b")")]
        parent = int(stat[stat.rindex(b")") + 2 :].split()[1])
        if parent == pid and name == b"mbrola":
            children.add(int(entry))
    return children


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return b") Z " not in f.read()
    except OSError:
        return False


class Server:
    def __init__(self, args, folder):
        self.folder = folder
        windows = os.path.join(folder, "windows")  # holds no ORIVEL.INI: only ours is read
        os.makedirs(windows)
        with open(os.path.join(folder, "ORIVEL.INI"), "w") as ini:
            ini.write(f"[VELISATTS]\nMBROLA_DB=br4\nDIR={os.path.abspath(args.data)}/\n")
        self.capture = os.path.join(folder, "capture.raw")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.capture,
                   ORIVEL_WINDIR=windows)
        env.pop("SDL_DISKAUDIODELAY", None)  # sound is paced like a real device
        with socket.socket() as probe:  # a port nobody listens on right now
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.stderr = open(os.path.join(folder, "stderr"), "w+b")
        self.process = subprocess.Popen([os.path.abspath(args.server), "-P", str(self.port), "-S", str(args.engine), "1", "0", "0"],
                                        cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr)
        self.sock = None
        self.pending = b""

    def connect(self, patience):
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                return True
            except OSError:
                time.sleep(0.1)
        return False

    def send(self, data):
        self.sock.settimeout(60)
        self.sock.sendall(data)

    def read_line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\r\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\r\n", 1)
        return line

    def error_output(self):
        self.stderr.flush()
        self.stderr.seek(0)
        return self.stderr.read()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True, help="the vozuReda program")
    parser.add_argument("--engine", type=int, choices=(3, 4, 5), required=True)
    parser.add_argument("--seconds", type=float, default=30, help="how long to send batches")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: a new one)")
    parser.add_argument("--answer-timeout", type=float, default=None,
                        help="seconds within which ~T must be answered (default 30: a loaded machine, an engine "
                             "restart waiting for an utterance in analysis)")
    parser.add_argument("--max-line", type=int, default=None,
                        help="longest random line in bytes")
    parser.add_argument("--long-line", type=int, default=50000,
                        help="bytes of the occasional very long line")
    parser.add_argument("--data", default=os.path.join(here, "..", "data"), help="folder of the built-in voice's files")
    args = parser.parse_args()
    builtin = args.engine == 3
    timeout = args.answer_timeout or 30
    max_line = args.max_line or 4000
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"protocolSoak: engine {args.engine}, seed {seed}, {args.seconds:g} s, ~T within {timeout:g} s", flush=True)

    if builtin and not (shutil.which("mbrola") and os.path.exists("/usr/share/mbrola/br4/br4")):
        print("protocolSoak: no mbrola or br4 voice: skipped")
        return SKIP

    folder = tempfile.mkdtemp(prefix="vozureda-soak-")
    server = Server(args, folder)
    batches = lines = 0
    slowest = 0.0
    slowest_batch = []
    children_seen = set()
    last_batch = []

    def fail(why):
        print(f"protocolSoak: FAILED after {batches} batches ({lines} lines): {why}")
        print(f"protocolSoak: seed {seed}; last batch:")
        for line in last_batch:
            print("   ", repr(line[:200]) + (f" ... ({len(line)} bytes)" if len(line) > 200 else ""))
        with open(os.path.join(folder, "last-batch"), "wb") as f:
            f.write(b"".join(line + b"\n" for line in last_batch))
        print(f"protocolSoak: the batch as sent is in {folder}/last-batch")
        print("protocolSoak: server's standard error (end):")
        print(server.error_output()[-3000:].decode("utf-8", "replace"))
        server.kill()
        return 1

    try:
        if not server.connect(60):
            return fail(f"no connection (exit code {server.process.poll()})")
        greeting = server.read_line(30)
        if greeting is not None and greeting.startswith(NO_ENGINE):
            print("protocolSoak: the engine does not start on this machine: skipped")
            server.send(b"~Q\n")
            server.process.wait(30)
            return SKIP
        if greeting != GREETING:
            return fail(f"greeting {greeting!r}")

        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            batch = []
            restarted = False
            for _ in range(rng.randint(1, 12)):
                if rng.random() < 0.35:
                    command = random_command(rng, args.engine, max_line, not restarted)
                    restarted = restarted or command[-1][1:2].upper() in RESTARTING
                    batch += command
                elif rng.random() < 0.03:
                    unit = rng.choice(PIECES)
                    batch.append(as_text((unit * (args.long_line // len(unit) + 1))[: args.long_line]))
                else:
                    batch.append(as_text(random_text(rng, max_line)))
                if rng.random() < 0.3:
                    batch.append(b"~B")
            batch = [line for line in batch if not is_reserved(line)]
            batch += [b"~B", b"~T"]
            last_batch = batch
            started = time.monotonic()
            server.send(b"".join(line + b"\n" for line in batch))
            # Replies of the batch's other commands come first; the last one is the checkpoint's.
            while True:
                reply = server.read_line(timeout - (time.monotonic() - started))
                if reply is None:
                    if server.process.poll() is not None:
                        return fail(f"the server ended with exit code {server.process.returncode}")
                    return fail(f"~T not answered within {timeout:g} s")
                if PITCH_AND_RATE.match(reply):
                    break
            if time.monotonic() - started > slowest:
                slowest, slowest_batch = time.monotonic() - started, batch
            batches += 1
            lines += len(batch)
            children = mbrola_children(server.process.pid)
            children_seen |= children
            if len(children) > 8:
                return fail(f"{len(children)} mbrola children at once")
            if os.path.exists(server.capture):
                os.truncate(server.capture, 0)  # the writer's offset goes on: the file stays sparse

        server.send(b"~B\n~Q\n")
        try:
            code = server.process.wait(60)
        except subprocess.TimeoutExpired:
            return fail("~Q did not end the server within 60 s")
        if code != 0:
            return fail(f"exit code {code} after ~Q")
        time.sleep(0.5)
        left = [pid for pid in children_seen if alive(pid)]
        if left:
            return fail(f"mbrola children left behind: {left}")
        report = SANITIZER_REPORT.search(server.error_output())
        if report:
            return fail("sanitizer report on standard error")
    finally:
        server.kill()
        if server.sock:
            server.sock.close()

    shutil.rmtree(folder, ignore_errors=True)
    if slowest > timeout / 2:
        print(f"protocolSoak: the slowest batch ({slowest:.2f} s):")
        for line in slowest_batch:
            print("   ", repr(line[:100]) + (f" ... ({len(line)} bytes)" if len(line) > 100 else ""))
    print(f"protocolSoak: {batches} batches, {lines} lines, slowest ~T {slowest:.2f} s, "
          f"{len(children_seen)} mbrola children seen, none left: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
