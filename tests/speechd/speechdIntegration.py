#!/usr/bin/env python3
"""sd_velisa under a real speech-dispatcher: the module installed from the build folder into a
temporary prefix, a private speech-dispatcher (its own configuration and socket) that plays into
a private PulseAudio null sink, whose monitor is recorded. Through SSIP it checks that the
Portuguese voices are listed, that a message with index marks is heard and its marks come in
order, that STOP silences the speech and is reported, that rate and pitch change the sound, that
an SSML break of a second is a second of silence, and that the male voices speak low.

Usage: speechdIntegration.py --build BUILD_DIR
Exit 77 (skipped) only when speech-dispatcher is not installed.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from array import array

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from latency import AUDIBLE, RATE, Recorder  # noqa: E402
from speechdSession import ESPEAK_NG, ESPEAK_NG_MODULE, PrivateAudio, connect, install_module, start_speechd, stop_process  # noqa: E402

MARKED = ('<speak>Primeira frase.<mark name="um"/> Segunda frase, um pouco maior.<mark name="dois"/>'
          ' Terceira.<mark name="tres"/></speak>')
SENTENCE = "A casa amarela fica na esquina da rua das flores."
LONG = "Era uma vez uma menina que morava perto da floresta e todos os dias levava doces para a avó. " * 6

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def heard(client, rec, text, patience=30.0):
    """Speaks `text`, waits for its END; the recorded sound from its first to its last audible
    sample (empty when nothing was heard) and the marks reported."""
    t = client.speak(text)
    marks = []
    while True:
        _, lines = client.wait_event("70", timeout=patience)
        if lines is None:
            raise RuntimeError(f"no END for {text[:40]!r}")
        if lines[-1].startswith("700"):
            marks.append(lines[-2][4:])
        if lines[-1].startswith(("702", "703")):
            break
    time.sleep(0.4)  # what the null sink still holds
    end = time.monotonic()
    first = rec.first_sound(t, end)
    last = rec.last_sound(t, end)
    if first is None or last is None:
        return array("h"), marks
    with rec.lock:
        i, j = int((first - rec.offset) * RATE), int((last - rec.offset) * RATE)
        return rec.samples[i:j + 1], marks


def median_pitch(samples):
    """Median fundamental frequency of the voiced frames, by autocorrelation at 8 kHz."""
    step = RATE // 8000
    s = [sum(samples[k:k + step]) / step for k in range(0, len(samples) - step, step)]
    frame, lo, hi = 320, 8000 // 400, 8000 // 60
    found = []
    for start in range(0, len(s) - frame - hi, frame):
        x = s[start:start + frame]
        energy = sum(v * v for v in x)
        if energy / frame < AUDIBLE * AUDIBLE * 4:
            continue
        best, best_lag = 0.0, 0
        for lag in range(lo, hi + 1):
            y = s[start + lag:start + lag + frame]
            r = sum(a * b for a, b in zip(x, y)) / ((energy * sum(b * b for b in y)) ** 0.5 + 1)
            if r > best:
                best, best_lag = r, lag
        if best > 0.6:
            found.append(8000 / best_lag)
    return statistics.median(found) if found else 0.0


def longest_quiet(samples):
    """The longest stretch of silence inside the sound, in seconds (10 ms blocks)."""
    block = RATE // 100
    longest = run_ = 0
    for k in range(0, len(samples) - block, block):
        if max(abs(v) for v in samples[k:k + block]) <= AUDIBLE:
            run_ += 1
            longest = max(longest, run_)
        else:
            run_ = 0
    return longest / 100


def run(build):
    tmp = tempfile.mkdtemp(prefix="vozureda-speechd-test-")
    modules = install_module(build, tmp)
    # The README's line that makes Velisa the voice of Brazilian Portuguese, over another default.
    espeak = os.path.exists(ESPEAK_NG)
    if espeak:
        modules += ESPEAK_NG_MODULE + "DefaultModule espeak-ng\n"
    modules += 'LanguageDefaultModule "pt" "velisa"\n'
    audio = PrivateAudio(tmp, sink="velisatest")
    speechd = None
    try:
        rec = Recorder(audio.env, audio.monitor)
        speechd, sock = start_speechd(tmp, audio.env, modules, "pulse")
        client = connect(sock, "test:velisa:main")
        client.command("SET SELF LANGUAGE pt-BR")
        if espeak:
            module = client.command("GET OUTPUT_MODULE")
            check(module[0][4:] == "velisa", f"LanguageDefaultModule \"pt\" makes Velisa speak pt-BR: {module}")
        client.command("SET SELF OUTPUT_MODULE velisa")

        voices = client.command("LIST SYNTHESIS_VOICES")
        names = {line[4:].split("\t")[0]: line[4:].split("\t")[1:] for line in voices[:-1]}
        check("br4" in names and names["br4"][:1] == ["pt-BR"], f"LIST SYNTHESIS_VOICES names br4 in pt-BR: {voices}")
        for other in ("br1", "br3"):
            if os.path.exists(f"/usr/share/mbrola/{other}/{other}"):
                check(other in names, f"LIST SYNTHESIS_VOICES names the installed {other}")

        client.command("SET SELF SSML_MODE on")
        sound, marks = heard(client, rec, MARKED)
        check(len(sound) > RATE // 2, f"the marked message is heard ({len(sound) / RATE:.2f} s of sound)")
        check(marks == ["um", "dois", "tres"], f"its index marks come in order: {marks}")
        client.command("SET SELF SSML_MODE off")

        # STOP half a second into a text of half a minute.
        rec.wait_quiet()
        t = client.speak(LONG)
        first = rec.await_first_sound(t, patience=20)
        check(first is not None, "the long text is heard")
        time.sleep(0.5)
        stop = client.send("STOP self")
        _, lines = client.wait_event("703", timeout=15)
        check(lines is not None, "STOP is reported (703 STOP)")
        time.sleep(1.5)
        late = rec.last_sound(stop + 0.5, stop + 1.5)
        check(late is None, "nothing is heard from half a second after STOP on")

        # Rate and pitch, each against its opposite.
        rec.wait_quiet()
        client.command("SET SELF RATE -60")
        slow, _ = heard(client, rec, SENTENCE)
        client.command("SET SELF RATE 60")
        fast, _ = heard(client, rec, SENTENCE)
        client.command("SET SELF RATE 0")
        check(0 < len(fast) < 0.75 * len(slow),
              f"a higher rate is faster: {len(fast) / RATE:.2f} s against {len(slow) / RATE:.2f} s")
        client.command("SET SELF PITCH -50")
        low, _ = heard(client, rec, SENTENCE)
        client.command("SET SELF PITCH 50")
        high, _ = heard(client, rec, SENTENCE)
        low_hz, high_hz = median_pitch(low), median_pitch(high)
        check(low_hz > 0 and high_hz > 1.3 * low_hz, f"a higher pitch sounds higher: {high_hz:.0f} Hz against {low_hz:.0f} Hz")

        client.command("SET SELF PITCH 0")

        # SSML 1.1: <break time="1s"/> adds a second of silence to the pause the text has there.
        client.command("SET SELF SSML_MODE on")
        plain, _ = heard(client, rec, "<speak>Um. Dois.</speak>")
        broken, _ = heard(client, rec, '<speak>Um.<break time="1s"/> Dois.</speak>')
        added = longest_quiet(broken) - longest_quiet(plain)
        check(0.85 <= added <= 1.2, f"<break time=\"1s\"/> adds a second of silence: {added:.2f} s")
        client.command("SET SELF SSML_MODE off")

        # The male databases, by name and by voice type, speak in a man's register.
        if os.path.exists("/usr/share/mbrola/br3/br3"):
            for command in ("SET SELF SYNTHESIS_VOICE br3", "SET SELF VOICE_TYPE MALE2"):
                client.command(command)
                male, _ = heard(client, rec, SENTENCE)
                hz = median_pitch(male)
                check(90 <= hz <= 140, f"{command}: a man's pitch, {hz:.0f} Hz")
                client.command("SET SELF SYNTHESIS_VOICE br4")

        client.send("QUIT")
        rec.close()
    finally:
        stop_process(speechd)
        audio.close()
        logs = os.path.join(tmp, "log")
        if failures and os.path.isdir(logs):
            for name in sorted(os.listdir(logs)):
                with open(os.path.join(logs, name), errors="replace") as f:
                    print(f"--- {name}\n" + f.read()[-3000:])
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    if not shutil.which("speech-dispatcher"):
        print("speech-dispatcher is not installed (package speech-dispatcher): skipped")
        return 77
    for tool in ("pulseaudio", "parec"):
        if not shutil.which(tool):
            print(f"{tool} is missing (packages pulseaudio, pulseaudio-utils: bash .ci/install-deps)")
            return 1
    run(args.build)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
