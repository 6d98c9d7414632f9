#!/usr/bin/env python3
"""How fast the server speaks and falls silent, on each engine, as a listener would measure it.

A private PulseAudio daemon with a null sink stands in for the sound card; its monitor is
recorded with timestamps while a client sends lines over TCP, and each figure is read off the
recording:

  start     line sent -> first audible sample of a ten-word sentence (device already open)
  cold      the same after the device was closed for idleness
  gaps      silences inside the first 0.7 s of those sentences that the voice did not make:
            beyond the fewest that any trial of the same sentence had (underruns)
  stop      ~B sent -> the last audible sample, 0.5 s and 10 s into a minute-long text
  ~I        ~I sent while a 120-word text speaks -> its reply
  pairs     1000 x (line, ~B) sent at once with the device open, then ~I -> its reply, per pair:
            what a stop costs the server's loop
  typing    20 x (~B, word) 100 ms apart: each word's first sound after its line, and how far
            behind the last key the last word starts (the backlog)
  cpu       processor seconds of the server (and its mbrola children) per second of speech

In the same run, on the same sink, speech-dispatcher's eSpeak NG module over SSIP (SPEAK; STOP
before each typed word) is measured for start, gaps and typing, as the peer to beat.

Usage: python3 bench/latency.py [--build build] [--engines velisa,espeak,flite] [--trials 15]
                                [--only start,cpu] [--root DIR] [--no-peer] [--load N]
(--root names another checkout to run, e.g. an older build for comparison; --load N keeps N
compilers busy meanwhile, as a loaded machine.)
Needs pulseaudio and pulseaudio-utils (parec), and speech-dispatcher with its eSpeak NG module
for the peer; .ci/install-deps installs them.
"""

import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from array import array

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)
RATE = 48000          # the recording's samples per second
AUDIBLE = 300         # a sample louder than this is sound (about -40 dBFS)
CHUNK = RATE // 1000  # read the monitor a millisecond at a time

ENGINES = {
    "velisa": ("Velisa", ["-S", "3", "1", "0", "0"]),
    "espeak": ("eSpeak NG", ["-S", "5", "1", "0", "0"]),
    "flite": ("Flite", ["-S", "4", "1", "0", "0"]),
}

SENTENCE = "O menino comprou duas laranjas e um pão na padaria."  # ten words
PARAGRAPH = ("A casa da moça tem duas janelas, uma porta azul e um jardim cheio de flores amarelas, "
             "onde os passarinhos cantam todas as manhãs antes do sol nascer sobre a serra. ")
WORDS = ["casa", "porta", "janela", "jardim", "flores", "manhã", "serra", "rio", "mar", "sol",
         "lua", "vento", "chuva", "praia", "areia", "onda", "barco", "peixe", "rede", "pão"]


class Recorder:
    """The null sink's monitor, with the time each sample was played."""

    def __init__(self, env, source):
        self.proc = subprocess.Popen(
            ["parec", "-d", source, "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=2", "--raw"], stdout=subprocess.PIPE, env=env)
        self.samples = array("h")
        self.offset = None  # time of sample 0: the earliest any chunk says, free of read delays
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.monotonic() + 10
        while self.offset is None:
            if time.monotonic() > deadline:
                raise RuntimeError("the monitor gives nothing to record")
            time.sleep(0.01)

    def _read(self):
        while True:
            data = self.proc.stdout.read1(CHUNK * 2) if hasattr(self.proc.stdout, "read1") else self.proc.stdout.read(CHUNK * 2)
            now = time.monotonic()
            if not data:
                return
            chunk = array("h")
            chunk.frombytes(data[: len(data) // 2 * 2])
            with self.lock:
                self.samples.extend(chunk)
                start = now - len(self.samples) / RATE
                self.offset = start if self.offset is None else min(self.offset, start)

    def index_at(self, t):
        with self.lock:
            return max(0, int((t - self.offset) * RATE))

    def time_of(self, i):
        return self.offset + i / RATE

    def first_sound(self, after, until=None, gap_ms=0):
        """Time of the first audible sample after `after` (preceded by `gap_ms` of quiet)."""
        with self.lock:
            s = self.samples
            i = max(0, int((after - self.offset) * RATE))
            end = len(s) if until is None else min(len(s), int((until - self.offset) * RATE))
            gap = gap_ms * RATE // 1000
            quiet = 0 if gap else gap
            while i < end:
                if abs(s[i]) > AUDIBLE and quiet >= gap:
                    return self.time_of(i)
                quiet = quiet + 1 if abs(s[i]) <= AUDIBLE else 0
                i += 1
        return None

    def await_first_sound(self, after, patience=5.0):
        """Waits for the first audible sample after `after`; its time, or None after `patience` s."""
        deadline = after + patience
        first = None
        while first is None and time.monotonic() < deadline:
            time.sleep(0.01)
            first = self.first_sound(after)
        return first

    def last_sound(self, after, until):
        with self.lock:
            s = self.samples
            i = min(len(s), int((until - self.offset) * RATE)) - 1
            lo = max(0, int((after - self.offset) * RATE))
            while i >= lo:
                if abs(s[i]) > AUDIBLE:
                    return self.time_of(i)
                i -= 1
        return None

    def wait_quiet(self, ms=300, patience=10.0):
        end = time.monotonic() + patience
        while time.monotonic() < end:
            now = time.monotonic()
            if self.last_sound(now - ms / 1000, now) is None:
                return
            time.sleep(0.02)

    def close(self):
        self.proc.terminate()


class Server:
    def __init__(self, build, select, env, root):
        self.port = free_port()
        self.proc = subprocess.Popen([os.path.join(build, "vozuReda"), "-P", str(self.port)] + select,
                                     cwd=root, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port))
                break
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise RuntimeError("the server did not start: " + self.proc.stderr.read().decode(errors="replace"))
                time.sleep(0.05)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        greeting = self.reply()
        if not greeting.startswith("+++"):
            raise RuntimeError("no engine: " + greeting)

    def send(self, line):
        self.sock.sendall(line.encode("utf-8") + b"\n")
        return time.monotonic()

    def reply(self, timeout=120.0):
        self.sock.settimeout(timeout)
        while b"\r\n" not in self.buffer:
            data = self.sock.recv(4096)
            if not data:
                raise RuntimeError("connection closed")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line.decode("cp1252")

    def cpu(self):
        """Processor seconds of the server and the children it has reaped."""
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return sum(int(x) for x in fields[11:15]) / ticks

    def quit(self):
        try:
            self.send("~Q")
            self.proc.wait(timeout=60)
        except Exception:
            self.proc.kill()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ms(x):
    return x * 1000.0


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    return f"{statistics.median(values):.0f} ({max(values):.0f})"


def silences(rec, first, window=0.7, least_ms=10):
    """Runs of silence of at least `least_ms` between sounds in the `window` s after `first`."""
    with rec.lock:
        s = rec.samples
        i = max(0, int((first - rec.offset) * RATE))
        end = min(len(s), i + int(window * RATE))
        least = least_ms * RATE // 1000
        runs, quiet = 0, 0
        while i < end:
            if abs(s[i]) > AUDIBLE:
                if quiet >= least:
                    runs += 1
                quiet = 0
            else:
                quiet += 1
            i += 1
    return runs


def gaps(runs):
    """Silences beyond the voice's own: each trial's beyond the fewest any trial had."""
    runs = [r for r in runs if r is not None]
    return str(sum(r - min(runs) for r in runs)) if runs else "—"


def print_table(title, labels, results):
    """A markdown table: a row per label (rows nobody measured left out), a column per result."""
    names = list(results)
    print(f"| {title} | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for row, label in labels.items():
        if any(row in results[n] for n in names):
            print(f"| {label} | " + " | ".join(results[n].get(row, "—") for n in names) + " |")


def measure(server, rec, trials, only):
    out = {}
    want = lambda part: not only or part in only
    if want("start"):
        measure_start(server, rec, trials, out)
    if want("stop"):
        measure_stop(server, rec, trials, out)
    if want("query"):
        measure_query(server, trials, out)
    if want("pairs"):
        measure_pairs(server, out)
    if want("typing"):
        measure_typing(server, rec, out)
    if want("cpu"):
        measure_cpu(server, rec, out)
    return out


def measure_start(server, rec, trials, out):
    # Warm start: the device is open from the sentence before.
    starts, runs = [], []
    server.send("Olá.")
    time.sleep(1.0)
    for _ in range(trials):
        server.send("~B")
        rec.wait_quiet()
        t = server.send(SENTENCE)
        time.sleep(0.8)
        first = rec.first_sound(t)
        starts.append(ms(first - t) if first else None)
        runs.append(silences(rec, first) if first else None)
    server.send("~B")
    out["start"] = summary(starts)

    # Cold start: after the device has closed for idleness.
    colds = []
    for _ in range(3):
        rec.wait_quiet()
        time.sleep(6.5)
        t = server.send(SENTENCE)
        time.sleep(1.0)
        first = rec.first_sound(t)
        colds.append(ms(first - t) if first else None)
        runs.append(silences(rec, first) if first else None)
        server.send("~B")
    out["cold"] = summary(colds)
    out["gaps"] = gaps(runs)


def measure_stop(server, rec, trials, out):
    # Stop at 0.5 s and at 10 s into a minute-long text.
    long_text = PARAGRAPH * 10
    for into in (0.5, 10.0):
        stops = []
        for _ in range(max(3, trials // 3)):
            rec.wait_quiet()
            t = server.send(long_text)
            first = rec.await_first_sound(t)
            if first is None:
                stops.append(None)
                continue
            time.sleep(max(0.0, first + into - time.monotonic()))
            b = server.send("~B")
            time.sleep(0.6)
            last = rec.last_sound(b - 1.0, b + 0.5)
            stops.append(max(0.0, ms(last - b)) if last else 0.0)
        out[f"stop {into:g} s"] = summary(stops)


def measure_query(server, trials, out):
    # ~I while a 120-word text speaks.
    answers = []
    text120 = PARAGRAPH * 4
    for _ in range(trials):
        server.send(text120)
        time.sleep(0.3)
        t = server.send("~I")
        server.reply()
        answers.append(ms(time.monotonic() - t))
        server.send("~B")
    out["~I"] = summary(answers)


def measure_pairs(server, out, count=1000):
    server.send(SENTENCE)  # the device is open, as while a user works
    time.sleep(1.0)
    t = server.send("\n".join(f"{SENTENCE} {i}\n~B" for i in range(count)) + "\n~I")
    server.reply()
    out["pairs"] = f"{ms(time.monotonic() - t) / count:.2f}"


def measure_typing(server, rec, out):
    def key(word):
        t = server.send("~B")
        server.send(word)
        return t
    typing_echo(rec, key, out)


def typing_echo(rec, key, out):
    """20 keys 100 ms apart, `key(word)` stopping speech and speaking the word; the time it was sent."""
    rec.wait_quiet()
    keys = []
    for word in WORDS:
        keys.append(key(word))
        time.sleep(0.1)
    time.sleep(2.0)
    onsets = []
    for k, t in enumerate(keys):
        until = keys[k + 1] + 0.1 if k + 1 < len(keys) else t + 2.0
        # A word starts after the quiet that the stop left: at least 3 ms of it.
        first = rec.first_sound(t, until, gap_ms=3)
        onsets.append(ms(first - t) if first else None)
    out["typing first"] = f"{onsets[0]:.0f}" if onsets[0] is not None else "—"
    out["typing each"] = summary(onsets)
    out["typing backlog"] = f"{onsets[-1]:.0f}" if onsets[-1] is not None else "—"


def measure_cpu(server, rec, out):
    # Processor time per second of speech, over half a minute of it.
    rec.wait_quiet()
    before = server.cpu()
    t = server.send(PARAGRAPH * 5)
    while True:
        time.sleep(0.5)
        server.send("~I")
        if server.reply() == "0":
            break
    time.sleep(0.3)
    spent = server.cpu() - before
    first = rec.first_sound(t)
    last = rec.last_sound(t, time.monotonic())
    speech = (last - first) if first and last else 0
    out["cpu"] = f"{spent / speech:.3f}" if speech > 0 else "—"


PEER = "speech-dispatcher (SSIP)"


def measure_peer(audio, rec, trials, only):
    """speech-dispatcher's eSpeak NG module, over its socket, on the same sink."""
    import importlib.util
    from speechdSession import ESPEAK_NG_MODULE, connect, start_speechd, stop_process
    spec = importlib.util.spec_from_file_location("speechd_latency", os.path.join(BENCH, "speechd-latency.py"))
    speechd_latency = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(speechd_latency)
    tmp = tempfile.mkdtemp(prefix="vozureda-peer-")
    speechd = None
    out = {}
    want = lambda part: not only or part in only
    try:
        speechd, sock = start_speechd(tmp, audio.env, ESPEAK_NG_MODULE, "pulse")
        client = connect(sock, "bench:latency:peer")
        client.command("SET SELF OUTPUT_MODULE espeak-ng")
        client.command("SET SELF LANGUAGE pt-BR")
        if want("start"):
            starts, runs = speechd_latency.measure_start(client, rec, trials)
            out["start"] = summary(starts)
            out["gaps"] = gaps(runs)
        if want("typing"):
            def key(word):
                t = client.send("STOP self")
                client.speak(word)
                return t
            typing_echo(rec, key, out)
        client.send("QUIT")
    finally:
        stop_process(speechd)
        shutil.rmtree(tmp, ignore_errors=True)
    return out


def start_load(count):
    """`count` compilers at work in a loop each, as a machine building software."""
    if not count:
        return []
    source = os.path.join(tempfile.mkdtemp(prefix="vozureda-load-"), "load.cpp")
    with open(source, "w") as f:
        f.write("#include <regex>\n#include <map>\n#include <string>\n#include <iostream>\n"
                "int main() { std::map<std::string, std::regex> m; m[\"a\"] = std::regex(\"a+b*\");"
                " std::cout << std::regex_match(\"aab\", m[\"a\"]); }\n")
    compiler = shutil.which("c++") or shutil.which("g++")
    loop = f"while :; do {compiler} -O2 -std=c++20 -o /dev/null {source}; done"
    return [subprocess.Popen(["sh", "-c", loop], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True) for _ in range(count)]


def stop_load(loads):
    for proc in loads:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--engines", default="velisa,espeak,flite")
    parser.add_argument("--trials", type=int, default=15)
    parser.add_argument("--only", default="", help="comma-separated: start,stop,query,pairs,typing,cpu")
    parser.add_argument("--root", default=ROOT, help="the checkout the server runs from")
    parser.add_argument("--no-peer", action="store_true", help="leave speech-dispatcher out")
    parser.add_argument("--load", type=int, default=0, help="compilers kept busy meanwhile")
    args = parser.parse_args()
    for tool in ("pulseaudio", "parec"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: bash .ci/install-deps")
    peer = not args.no_peer and shutil.which("speech-dispatcher")
    if not args.no_peer and not peer:
        print("speech-dispatcher is missing: the peer is left out", file=sys.stderr)
    only = [p for p in args.only.split(",") if p]

    from speechdSession import PrivateAudio
    tmp = tempfile.mkdtemp(prefix="vozureda-latency-")
    # A time-out's SIGTERM still ends the daemons and the load below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    audio = PrivateAudio(tmp)
    loads = start_load(args.load)
    results = {}
    try:
        rec = Recorder(audio.env, audio.monitor)
        time.sleep(0.5)
        for key in args.engines.split(","):
            name, select = ENGINES[key]
            print(f"measuring {name} ...", file=sys.stderr)
            server = Server(args.build, select, audio.env, args.root)
            try:
                results[name] = measure(server, rec, args.trials, only)
            finally:
                server.quit()
        if peer:
            print(f"measuring {PEER} ...", file=sys.stderr)
            results[PEER] = measure_peer(audio, rec, args.trials, only)
        rec.close()
    finally:
        stop_load(loads)
        audio.close()
        shutil.rmtree(tmp, ignore_errors=True)

    print_table("measured (ms; median (worst))", {
        "start": "line → first audible sample, 10-word sentence",
        "cold": "the same, device closed for idleness",
        "gaps": "silences the voice did not make (underruns), in the start trials",
        "stop 0.5 s": "`~B` → silence, 0.5 s into a 60 s text",
        "stop 10 s": "`~B` → silence, 10 s into a 60 s text",
        "~I": "`~I` answered while a 120-word text speaks",
        "pairs": "1000 × (line, `~B`), then `~I`: time to the reply, per pair",
        "typing first": "typing echo: first sound after the first key",
        "typing each": "typing echo: each word after its line",
        "typing backlog": "typing echo: last word after the last key (backlog)",
        "cpu": "CPU seconds per second of speech",
    }, results)


if __name__ == "__main__":
    main()
