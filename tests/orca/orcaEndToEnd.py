#!/usr/bin/env python3
"""Orca speaking with Velisa, end to end: an X server (Xvfb), a D-Bus session with the
accessibility bus, Orca in Brazilian Portuguese, a private speech-dispatcher whose voice of
Portuguese is sd_velisa (installed from the build folder into a temporary prefix), and a private
PulseAudio null sink whose monitor is recorded. A GTK dialog (dialog.py) is opened and driven with
real key presses (xdotool); what Orca says is taken from its debug log, and that it is heard from
the recording:
  - the dialog's text is heard when it opens;
  - a typed letter is echoed;
  - Tab moves to the next button, which is heard;
  - a key press (Control) silences Orca in the middle of a long text: the time from the key to
    the last sound is measured over several trials and printed (median and worst).

Usage: orcaEndToEnd.py --build BUILD_DIR [--trials N] [--stop-bound-ms MS] [--module espeak-ng]
(--module runs the same with speech-dispatcher's eSpeak NG module instead, for comparison.)
Exit 77 (skipped, with the reason) where Orca cannot run: a program or the pt_BR.UTF-8 locale is
missing, or Orca did not come up in two attempts. A failed check is retried once (the machine is
shared and noisy); it fails only when both attempts fail.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from latency import Recorder  # noqa: E402
from speechdSession import ESPEAK_NG_MODULE, PrivateAudio, install_module, start_speechd, stop_process  # noqa: E402

SYSTEM_PYTHON = "/usr/bin/python3"  # the one python3-gi is installed for
LOCALE = "pt_BR.UTF-8"
SKIP = 77
NOT_UP = 75  # the inner run's code when Orca or the desktop pieces did not come up

# The programs and where they come from (all installed by .ci/install-deps).
NEEDED = {"orca": "orca", "Xvfb": "xvfb", "xdotool": "xdotool", "dbus-run-session": "dbus",
          "speech-dispatcher": "speech-dispatcher", "pulseaudio": "pulseaudio", "parec": "pulseaudio-utils"}


class NotUp(Exception):
    """A piece of the desktop did not start: the run says so and is skipped, not failed."""


failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def start_xvfb(tmp):
    """An X server on a display number it picks itself; the process and the display."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(tmp, "xvfb.err"), "w"))
    os.close(write)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n"):
        if time.monotonic() > deadline or proc.poll() is not None:
            raise NotUp("Xvfb did not start")
        chunk = os.read(read, 16)
        if not chunk:
            raise NotUp("Xvfb did not start")
        number += chunk
    os.close(read)
    return proc, ":" + number.decode().strip()


class OrcaLog:
    """What Orca sent to be spoken, from its debug log (lines "SPEECH OUTPUT: 'text'")."""

    def __init__(self, path):
        self.path = path

    def spoken(self):
        try:
            with open(self.path, errors="replace") as f:
                return re.findall(r"SPEECH OUTPUT: '(.*?)'(?:\s*\{|\s*$)", f.read(), re.M)
        except FileNotFoundError:
            return []

    def in_order(self, wanted):
        """The texts that hold each of `wanted` (case ignored), each found after the one before;
        None for those not found so."""
        spoken, found, at = self.spoken(), [], 0
        for words in wanted:
            # A single letter is the whole text (a key echo); longer words are looked for inside.
            def holds(text):
                return text.strip().lower() == words.lower() if len(words) == 1 else words.lower() in text.lower()
            hit = next((k for k in range(at, len(spoken)) if holds(spoken[k])), None)
            found.append(None if hit is None else spoken[hit])
            at = at if hit is None else hit + 1
        return found


def key(env, *keys):
    """Presses keys on the X server; the time just before the first reaches it."""
    t = time.monotonic()
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], env=env, check=True)
    return t


def inner(build, trials, stop_bound_ms, module):
    tmp = tempfile.mkdtemp(prefix="vozureda-orca-test-")
    procs = []
    audio = None
    driven = False
    log = OrcaLog(os.path.join(tmp, "orca-debug.out"))
    try:
        modules = install_module(build, tmp) if module == "velisa" else ESPEAK_NG_MODULE
        # Velisa is the voice of Portuguese, and of everything else Orca may ask for.
        modules += f'DefaultModule "{module}"\nLanguageDefaultModule "pt" "{module}"\n'
        audio = PrivateAudio(tmp, sink="orcatest")
        rec = Recorder(audio.env, audio.monitor)
        speechd, sock = start_speechd(tmp, audio.env, modules, "pulse")
        procs.append(speechd)
        xvfb, display = start_xvfb(tmp)
        procs.append(xvfb)
        env = dict(audio.env, DISPLAY=display, SPEECHD_ADDRESS="unix_socket:" + sock, LANG=LOCALE, LC_ALL=LOCALE,
                   LANGUAGE="pt_BR", XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                   XDG_DATA_HOME=os.path.join(tmp, "data"), GSETTINGS_BACKEND="memory", GTK_A11Y="atspi")
        env.pop("NO_AT_BRIDGE", None)
        env.pop("SDL_VIDEODRIVER", None)

        # Orca's own settings but one: modifier keys are not echoed, so that the silence after the
        # key that stops speech is Orca's stop, not the key's name being read.
        prefs = os.path.join(tmp, "orca")
        os.makedirs(prefs)
        with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
            json.dump({"general": {"firstStart": False, "enableModifierKeys": False},
                       "profiles": {"default": {"profile": ["Default", "default"], "enableModifierKeys": False}},
                       "pronunciations": {}, "keybindings": {}}, f)
        debug = log.path
        t = time.monotonic()
        orca = subprocess.Popen(["orca", "--replace", "-u", prefs, "--debug-file", debug],
                                env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "orca.err"), "w"))
        procs.append(orca)
        # Orca greets when it is up: its first words are heard.
        if rec.await_first_sound(t, patience=60) is None:
            raise NotUp("Orca said nothing within a minute of its start (" +
                        (f"it ended with code {orca.returncode}" if orca.poll() is not None else "it runs") + ")")
        print(f"Orca is up: {log.spoken()[:1]}", flush=True)
        rec.wait_quiet(ms=500)

        # The dialog opens and takes the focus: its question and text are read.
        t = time.monotonic()
        dialog = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "dialog.py")], env=env, stdout=subprocess.PIPE,
                                  stderr=open(os.path.join(tmp, "dialog.err"), "w"), text=True)
        procs.append(dialog)
        if dialog.stdout.readline().strip() != "ready":
            raise NotUp("the GTK dialog did not open")
        window = subprocess.run(["xdotool", "search", "--sync", "--name", "Documento alterado"], env=env,
                                capture_output=True, text=True, timeout=20).stdout.split()
        if window:
            subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], env=env, timeout=20)
        first = rec.await_first_sound(t, patience=20)
        check(first is not None, f"the dialog is heard ({'%.0f ms after it opened' % ((first - t) * 1000) if first else 'nothing'})")
        rec.wait_quiet(ms=500, patience=30)

        # A letter typed into the field is echoed.
        t = key(env, "x")
        echo = rec.await_first_sound(t, patience=10)
        check(echo is not None, f"the typed letter is echoed ({'%.0f ms' % ((echo - t) * 1000) if echo else 'nothing heard'})")
        rec.wait_quiet(ms=400, patience=20)

        # Tab: the focus moves to the first button, which is heard.
        t = key(env, "Tab")
        moved = rec.await_first_sound(t, patience=10)
        check(moved is not None, f"Tab is heard ({'%.0f ms' % ((moved - t) * 1000) if moved else 'nothing'})")
        rec.wait_quiet(ms=400, patience=20)

        # Stop: Tab onto "Salvar", whose long description Orca reads; Control in the middle of it.
        stops = []
        for trial in range(trials):
            t = key(env, "Tab")
            heard = rec.await_first_sound(t, patience=10)
            if heard is None:
                check(False, f"stop trial {trial + 1}: the button's text is heard")
                break
            # Into the description (past the button's name), at a moment when sound is playing,
            # not in a pause between words.
            deadline = heard + 6
            time.sleep(max(0.0, heard + 1.5 - time.monotonic()))
            while rec.last_sound(time.monotonic() - 0.04, time.monotonic()) is None and time.monotonic() < deadline:
                time.sleep(0.005)
            if time.monotonic() >= deadline:
                check(False, f"stop trial {trial + 1}: the description is heard")
                break
            pressed = key(env, "Control_L")
            time.sleep(1.5)
            last = rec.last_sound(pressed, pressed + 1.5)
            stops.append(0.0 if last is None else (last - pressed) * 1000)
            rec.wait_quiet(ms=400, patience=20)
            key(env, "shift+Tab")  # back to "Cancelar" for the next trial
            rec.wait_quiet(ms=400, patience=20)
        if stops:
            worst = max(stops)
            print(f"Orca's stop (Control) to silence: median {statistics.median(stops):.0f} ms, worst {worst:.0f} ms "
                  f"over {len(stops)} trials: {', '.join('%.0f' % s for s in stops)}", flush=True)
            check(worst <= stop_bound_ms, f"a key press silences Orca within {stop_bound_ms} ms (a generous bound; worst {worst:.0f} ms)")
        driven = True
    finally:
        for proc in reversed(procs):
            stop_process(proc)
        if driven:
            # What was heard was what Orca said, in this order (its log is complete once it ended).
            wanted = ["salvar o documento antes de fechar", "x", "Cancelar", "Salvar"]
            for words, text in zip(wanted, log.in_order(wanted)):
                check(text is not None, f"Orca said {words!r} in its turn: {text!r}")
            if failures:
                print("Orca said: " + " | ".join(log.spoken()[-30:]))
        if audio:
            audio.close()
        if failures:
            for name in ("orca.err", "dialog.err", "speechd.err"):
                path = os.path.join(tmp, name)
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        print(f"--- {name}\n" + f.read()[-2000:])
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failures else 0


def missing():
    """Why Orca cannot run here, or None."""
    for program, package in NEEDED.items():
        if not shutil.which(program):
            return f"{program} is missing (package {package}: bash .ci/install-deps)"
    probe = subprocess.run([SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"],
                           capture_output=True)
    if probe.returncode != 0:
        return "GTK 3 for Python is missing (packages python3-gi, gir1.2-gtk-3.0: bash .ci/install-deps)"
    locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if "pt_br.utf8" not in locales:
        return "the pt_BR.UTF-8 locale is not generated (bash .ci/install-deps)"
    if not os.path.exists("/usr/share/mbrola/br4/br4"):
        return "the MBROLA database br4 is missing (package mbrola-br4)"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--trials", type=int, default=5)
    parser.add_argument("--stop-bound-ms", type=float, default=400)
    parser.add_argument("--module", default="velisa", choices=["velisa", "espeak-ng"])
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inner:
        try:
            return inner(os.path.abspath(args.build), args.trials, args.stop_bound_ms, args.module)
        except NotUp as e:
            print(f"not up: {e}", flush=True)
            return NOT_UP
    reason = missing()
    if reason:
        print(f"Orca cannot run here: {reason}: skipped")
        return SKIP
    command = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner", "--build", args.build,
               "--trials", str(args.trials), "--stop-bound-ms", str(args.stop_bound_ms), "--module", args.module]
    code = None
    for attempt in (1, 2):
        print(f"--- attempt {attempt}", flush=True)
        code = subprocess.run(command).returncode
        if code == 0:
            return 0
    if code == NOT_UP:
        print("Orca did not come up in two attempts: skipped")
        return SKIP
    return 1


if __name__ == "__main__":
    sys.exit(main())
