#!/usr/bin/env python3
"""How fast Velisa's speech-dispatcher module speaks and falls silent, against the eSpeak NG module.

A private speech-dispatcher plays into a private PulseAudio daemon's null sink, whose monitor is
recorded with timestamps (bench/latency.py's recorder); a client speaks SSIP to it over a socket
of its own. For each module:

  start   SPEAK's closing dot sent -> first audible sample of a ten-word sentence
  gaps    silences in the first 0.7 s of it that the voice did not make (underruns)
  stop    STOP sent 0.5 s into a long text -> the last audible sample
  marks   index marks of a three-sentence text reported to the client, in order (a check)

The module is installed from the build folder (`cmake --install`) into a temporary prefix, as a
user would have it. With --own-audio Velisa plays through her own audio path (VelisaServerAudio
0) instead of handing the sound to speech-dispatcher.

Usage: python3 bench/speechd-latency.py [--build build] [--trials 15] [--modules velisa,espeak-ng]
                                        [--own-audio]
Needs speech-dispatcher, speech-dispatcher-espeak-ng, pulseaudio and pulseaudio-utils (parec).
"""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)
from latency import PARAGRAPH, SENTENCE, Recorder, gaps, ms, print_table, silences, summary  # noqa: E402
from speechdSession import ESPEAK_NG_MODULE, PrivateAudio, connect, install_module, start_speechd, stop_process  # noqa: E402

MARKED = ('<speak>Primeira frase.<mark name="um"/> Segunda frase, um pouco maior.<mark name="dois"/>'
          ' Terceira.<mark name="tres"/></speak>')


def measure_start(client, rec, trials):
    """SPEAK -> first audible sample of the sentence, and the silences inside its first 0.7 s, per trial."""
    starts, runs = [], []
    client.speak("Olá.")
    client.wait_event("702")
    for _ in range(trials):
        rec.wait_quiet()
        t = client.speak(SENTENCE)
        client.wait_event("70")  # BEGIN
        time.sleep(0.8)
        first = rec.first_sound(t)
        starts.append(ms(first - t) if first else None)
        runs.append(silences(rec, first) if first else None)
        client.send("STOP self")
        client.wait_event("703")
    return starts, runs


def measure(client, rec, module, trials):
    client.command(f"SET SELF OUTPUT_MODULE {module}")
    client.command("SET SELF LANGUAGE pt-BR")
    out = {}
    starts, runs = measure_start(client, rec, trials)
    out["start"] = summary(starts)
    out["gaps"] = gaps(runs)

    stops = []
    for _ in range(max(3, trials // 3)):
        rec.wait_quiet()
        t = client.speak(PARAGRAPH * 4)
        first = rec.await_first_sound(t)
        if first is None:
            stops.append(None)
            continue
        time.sleep(max(0.0, first + 0.5 - time.monotonic()))
        s = client.send("STOP self")
        client.wait_event("703")
        time.sleep(0.6)
        last = rec.last_sound(s - 1.0, s + 0.5)
        stops.append(max(0.0, ms(last - s)) if last else 0.0)
    out["stop"] = summary(stops)

    client.command("SET SELF SSML_MODE on")
    rec.wait_quiet()
    client.speak(MARKED)
    marks = []
    while True:
        t, lines = client.wait_event("70", timeout=20)
        if lines is None or lines[-1].startswith(("702", "703")):
            break
        if lines[-1].startswith("700"):
            marks.append(lines[-2][4:])
    client.command("SET SELF SSML_MODE off")
    out["marks"] = " ".join(marks) or "none"
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--trials", type=int, default=15)
    parser.add_argument("--modules", default="velisa,espeak-ng")
    parser.add_argument("--own-audio", action="store_true", help="Velisa plays through her own audio path")
    args = parser.parse_args()
    for tool in ("pulseaudio", "parec", "speech-dispatcher"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: bash .ci/install-deps")

    tmp = tempfile.mkdtemp(prefix="vozureda-speechd-")
    modules = install_module(args.build, tmp, server_audio=not args.own_audio)
    modules += ESPEAK_NG_MODULE
    # A time-out's SIGTERM still ends the daemons below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    audio = PrivateAudio(tmp)
    speechd = None
    results = {}
    try:
        rec = Recorder(audio.env, audio.monitor)
        speechd, sock = start_speechd(tmp, audio.env, modules, "pulse")
        client = connect(sock, "bench:latency:main")
        for module in args.modules.split(","):
            print(f"measuring {module} ...", file=sys.stderr)
            results[module] = measure(client, rec, module, args.trials)
        client.send("QUIT")
        rec.close()
    finally:
        stop_process(speechd)
        audio.close()
        shutil.rmtree(tmp, ignore_errors=True)

    print_table("through speech-dispatcher (ms; median (worst))", {
        "start": "SPEAK → first audible sample, 10-word sentence",
        "gaps": "silences the voice did not make (underruns), in the start trials",
        "stop": "STOP → silence, 0.5 s into a long text",
        "marks": "index marks reported, in order",
    }, results)


if __name__ == "__main__":
    main()
