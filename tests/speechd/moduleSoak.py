#!/usr/bin/env python3
"""Module soak: sd_velisa fed random output-module protocol on its standard input, as a confused
speech-dispatcher would.

Each session starts the module, sends INIT and then random blocks: SPEAK with SSML full of marks
and encoded control characters, CHAR, KEY, SOUND_ICON of several lines, SET, AUDIO (changing
between the module's own playback and speech-dispatcher's, and bogus methods), LOGLEVEL, STOP,
PAUSE, LIST VOICES, junk lines, long lines. Every block that takes a reply must be answered within
a bound, and every line the module writes must be a reply or an event (three digits, then a blank
or a hyphen). A session ends with QUIT or with the end of the input: the module must exit with
code 0 within a bound, and its standard error must hold no sanitizer report. The audio goes to
SDL's disk driver, paced like a real device.

The sessions kept in tests/speechd/moduleSoakCorpus/ (inputs that once went wrong) are replayed
first, under the same checks.

    tests/speechd/moduleSoak.py --module build/sd_velisa --seconds 300 --seed 7
    tests/speechd/moduleSoak.py --module build-asan/sd_velisa --seconds 600

Exit code 0 when everything held, 1 on a failure (the seed, the session and its input are
printed), 77 when the voice is not installed on this machine.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "moduleSoakCorpus")
SANITIZER_REPORT = re.compile(rb"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer")
FRAMED = re.compile(rb"^\d{3}[- ]")
REPLY_PATIENCE = 15  # seconds; a reply comes in milliseconds, the bound only catches a hang
EXIT_PATIENCE = 15

WORDS = ["casa", "bom", "dia", "ol\u00e1", "a\u00e7\u00e3o", "Sr.", "1.000", "3\u00ba", "XXI", "e-mail", "!", "?", "...",
         "hello", "\u20ac", "\U0001F600", "&amp;", "&lt;", "&#10;", "&#13;", "&#0;", "&#x7f;", "&#9;", "&bogus;"]
MARK_NAMES = ["__spd_id_1", "x&#10;702 END", "a&#13;&#10;703 STOP", "", "\u00e9", "&#10;&#10;", "m" * 300, "&#x0a;700 X"]
SSML_TAGS = ["<speak>", "</speak>", "<s>", "</s>", "<p>", "<break time=\"300ms\"/>", "<prosody rate=\"fast\">",
             "</prosody>", "<say-as interpret-as=\"characters\">", "</say-as>", "<voice name=\"br3\">", "</voice>",
             "<unclosed", "</nomatch>", "<!-- c -->", "<?xml version=\"1.0\"?>"]
SETTINGS = ["rate", "pitch", "volume", "punctuation_mode", "spelling_mode", "cap_let_recogn", "voice",
            "synthesis_voice", "language", "pitch_range", "bogus"]
VALUES = ["0", "-100", "100", "50", "9999999999", "fast", "NULL", "", "all", "some", "most", "none", "on", "off",
          "spell", "icon", "MALE1", "MALE2", "MALE3", "FEMALE1", "br1", "br3", "br4", "pt-BR", "\x01"]
METHODS = ["server", "pulse", "alsa", "oss", "libao", "nas", "pulse,alsa", "server,pulse", "bogus", "", "PULSE",
           "alsa,bogus"]


def voice_installed():
    return os.access("/usr/bin/mbrola", os.X_OK) and os.access("/usr/share/mbrola/br4/br4", os.R_OK)


def ssml(rng):
    parts = []
    for _ in range(rng.randint(1, 30)):
        kind = rng.random()
        if kind < 0.5:
            parts.append(rng.choice(WORDS))
        elif kind < 0.7:
            parts.append("<mark name=\"%s\"/>" % rng.choice(MARK_NAMES))
        elif kind < 0.9:
            parts.append(rng.choice(SSML_TAGS))
        else:
            parts.append("".join(chr(rng.randint(1, 0x2FF)) for _ in range(rng.randint(1, 20))))
    text = " ".join(parts)
    return text.encode("utf-8", "surrogatepass")


def block(command, lines):
    """A block: the command, its lines (a line that is a dot gets one more), the closing dot."""
    out = [command]
    for line in lines:
        out.append(b"." + line if line.startswith(b".") else line)
    out.append(b".")
    return out


def random_step(rng, long_lines):
    """The lines of one random step, and whether it takes a reply."""
    kind = rng.random()
    if kind < 0.28:
        body = ssml(rng)
        if long_lines and rng.random() < 0.02:
            body = b"<speak>" + b"Bom dia. " * rng.randint(1000, 130000)
        return block(b"SPEAK", [body] + ([ssml(rng)] if rng.random() < 0.3 else [])), True
    if kind < 0.36:
        return block(b"CHAR", [rng.choice([b"a", b"\xc3\xa7", b"space", b"\x01", b"", b"ab\ncd"])]), True
    if kind < 0.42:
        return block(b"KEY", [rng.choice([b"control_alt_delete", b"shift_kp-enter", b"a", b"bogus_", b"\x7f"])]), True
    if kind < 0.48:
        return block(b"SOUND_ICON", [rng.choice([b"message", b"703 STOP", b"\x1b[31m"]) for _ in range(rng.randint(1, 3))]), True
    if kind < 0.56:
        lines = []
        for _ in range(rng.randint(1, 5)):
            lines.append(("%s=%s" % (rng.choice(SETTINGS), rng.choice(VALUES))).encode())
        return block(b"SET", lines), True
    if kind < 0.66:
        return block(b"AUDIO", [b"audio_output_method=" + rng.choice(METHODS).encode(), b"audio_pulse_device=default"]), True
    if kind < 0.68:
        return block(b"LOGLEVEL", [b"log_level=" + rng.choice([b"0", b"5", b"x"])]), True
    if kind < 0.82:
        return [b"STOP"], False
    if kind < 0.87:
        return [b"PAUSE"], False
    if kind < 0.90:
        return [b"LIST VOICES"], True
    if kind < 0.92:
        return [b"DEBUG OFF"], True
    return [bytes(rng.randint(1, 255) for _ in range(rng.randint(0, 40))).replace(b"\n", b"")], True


class Module:
    def __init__(self, program, conf, folder):
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=os.path.join(folder, "sound.raw"))
        env.pop("SDL_DISKAUDIODELAY", None)  # paced like a real device
        self.proc = subprocess.Popen([program, conf], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, cwd=folder)
        self.output = b""
        self.errors = b""
        self.lock = threading.Condition()
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, "output"), daemon=True),
                        threading.Thread(target=self._read, args=(self.proc.stderr, "errors"), daemon=True)]
        for r in self.readers:
            r.start()

    def _read(self, stream, name):
        while True:
            data = stream.read1(65536)
            if not data:
                return
            with self.lock:
                setattr(self, name, getattr(self, name) + data)
                self.lock.notify_all()

    def send(self, lines):
        try:
            self.proc.stdin.write(b"".join(line + b"\n" for line in lines))
            self.proc.stdin.flush()
            return True
        except BrokenPipeError:
            return False

    def await_reply(self, after, patience):
        """Waits for a reply's last line (not an event's) in the output past `after`."""
        end = time.monotonic() + patience
        with self.lock:
            while True:
                for line in self.output[after:].split(b"\n")[:-1]:
                    if re.match(rb"^[0-6]\d\d ", line):
                        return True
                left = end - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return False
                self.lock.wait(min(left, 0.2))

    def size(self):
        with self.lock:
            return len(self.output)

    def finish(self, quit_command):
        if quit_command:
            self.send([b"QUIT"])
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        started = time.monotonic()
        try:
            code = self.proc.wait(EXIT_PATIENCE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = None
        for r in self.readers:
            r.join(5)
        return code, time.monotonic() - started

    def count(self, pattern):
        with self.lock:
            return len(re.findall(pattern, self.output, re.MULTILINE))

    def unframed(self):
        with self.lock:
            return [line for line in self.output.split(b"\n")[:-1] if not FRAMED.match(line)]


def run_session(program, conf, steps, quit_command):
    """Runs one session; returns a list of problems (empty when everything held)."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="moduleSoak-") as folder:
        module = Module(os.path.abspath(program), conf, folder)
        for lines, takes_reply in steps:
            before = module.size()
            if not module.send(lines):
                problems.append("the module stopped reading at %r" % lines[0])
                break
            if takes_reply and not module.await_reply(before, REPLY_PATIENCE):
                problems.append("no reply within %d s to %r" % (REPLY_PATIENCE, lines[0][:60]))
                break
        code, took = module.finish(quit_command)
        if code is None:
            problems.append("did not exit within %d s after %s" % (EXIT_PATIENCE, "QUIT" if quit_command else "EOF"))
        elif code != 0:
            problems.append("exit code %d" % code)
        bad = module.unframed()
        if bad:
            problems.append("lines that are neither reply nor event: %r" % bad[:3])
        # Every message that began has ended once, and nothing else looks like an end.
        begun, ended = module.count(rb"^701 BEGIN$"), module.count(rb"^70[234] [A-Z]+$")
        if begun != ended:
            problems.append("%d messages began, %d ends reported" % (begun, ended))
        if SANITIZER_REPORT.search(module.errors):
            problems.append("sanitizer report:\n" + module.errors.decode("utf-8", "replace")[-4000:])
    return problems


def corpus_sessions():
    """The kept sessions: each file is the input of one session, a line of `# quit` or `# eof`
    first says how it ends."""
    if not os.path.isdir(CORPUS):
        return []
    sessions = []
    for name in sorted(os.listdir(CORPUS)):
        with open(os.path.join(CORPUS, name), "rb") as f:
            data = f.read()
        first, _, rest = data.partition(b"\n")
        lines = rest.split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        steps = []
        i = 0
        while i < len(lines):
            # A block runs to its dot; other lines stand alone.
            if lines[i] in (b"SPEAK", b"CHAR", b"KEY", b"SOUND_ICON", b"SET", b"AUDIO", b"LOGLEVEL"):
                j = lines.index(b".", i) + 1
                steps.append((lines[i:j], True))
                i = j
            elif lines[i].startswith(b"#"):
                i += 1
            else:
                steps.append(([lines[i]], lines[i] not in (b"STOP", b"PAUSE")))
                i += 1
        sessions.append((name, steps, first.strip() != b"# eof"))
    return sessions


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--module", required=True, help="the sd_velisa program")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if not voice_installed():
        print("moduleSoak: skipped, needs /usr/bin/mbrola and /usr/share/mbrola/br4/br4")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="moduleSoakConf-") as folder:
        conf = os.path.join(folder, "velisa.conf")
        with open(conf, "w") as f:
            f.write("VelisaRulesDir \"%s/data\"\n" % SOURCE)
        for name, steps, quit_command in corpus_sessions():
            problems = run_session(args.module, conf, steps, quit_command)
            if problems:
                print("moduleSoak: kept session %s failed:\n  %s" % (name, "\n  ".join(problems)))
                return 1
        rng = random.Random(args.seed)
        end = time.monotonic() + args.seconds
        sessions = 0
        while time.monotonic() < end:
            steps = [(b_lines, reply) for b_lines, reply in [(block(b"AUDIO", [b"audio_output_method=pulse"]), True),
                                                              ([b"INIT"], True)]]
            for _ in range(rng.randint(1, 40)):
                lines, reply = random_step(rng, long_lines=True)
                steps.append((lines, reply))
                if rng.random() < 0.3:
                    steps.append(([b"STOP"], False))
            quit_command = rng.random() < 0.6
            problems = run_session(args.module, conf, steps, quit_command)
            sessions += 1
            if problems:
                print("moduleSoak: seed %d, session %d failed:\n  %s" % (args.seed, sessions, "\n  ".join(problems)))
                print("input:")
                for lines, _ in steps:
                    for line in lines:
                        print("  %r" % line[:200])
                return 1
        print("moduleSoak: %d sessions held (seed %d)" % (sessions, args.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
