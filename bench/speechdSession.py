"""A private speech-dispatcher for the benchmark and the integration test: its own PulseAudio
daemon with a null sink (whose monitor bench/latency.py's Recorder records), its own
configuration and socket, and an SSIP client that keeps events apart from replies."""

import os
import signal
import socket
import subprocess
import time

from latency import RATE


class Ssip:
    """A speech-dispatcher client: commands with their replies, events kept apart."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.buffer = b""
        self.events = []
        self.pending = 0  # replies of send() not read yet

    def _line(self, timeout):
        self.sock.settimeout(timeout)
        while b"\r\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise RuntimeError("speech-dispatcher closed the connection")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line.decode("utf-8", "replace")

    def _unit(self, timeout):
        """One reply or event; an event is kept in `events` and gives None."""
        lines = []
        while True:
            line = self._line(timeout)
            lines.append(line)
            if len(line) > 3 and line[3] == " ":
                if line[:1] != "7":
                    return lines
                self.events.append((time.monotonic(), lines))
                return None

    def _reply(self, timeout=30.0):
        while True:
            lines = self._unit(timeout)
            if lines is not None:
                return lines

    def command(self, text):
        # A reply still owed to send() would be taken for this command's.
        while self.pending:
            self._reply()
            self.pending -= 1
        self.sock.sendall(text.encode("utf-8") + b"\r\n")
        reply = self._reply()
        if not reply[-1][:1] == "2":
            raise RuntimeError(f"{text}: {reply}")
        return reply

    def speak(self, text):
        self.command("SPEAK")
        data = "\r\n".join(".." + l if l.startswith(".") else l for l in text.split("\n"))
        self.sock.sendall(data.encode("utf-8") + b"\r\n.\r\n")
        t = time.monotonic()
        reply = self._reply()
        self.last_id = reply[0][4:] if len(reply) > 1 else None
        return t

    def send(self, text):
        """A command whose reply is read later, by wait_event or the next command (STOP)."""
        self.sock.sendall(text.encode("utf-8") + b"\r\n")
        self.pending += 1
        return time.monotonic()

    def wait_event(self, code, timeout=30.0):
        """The time and lines of the next event with this code (7xx) of the last message spoken,
        reading replies on the way; the events before it are dropped."""
        deadline = time.monotonic() + timeout
        while True:
            for i, (t, lines) in enumerate(self.events):
                if lines[-1].startswith(code) and lines[0][4:] == self.last_id:
                    del self.events[: i + 1]
                    return t, lines
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None, None
            try:
                if self._unit(remaining) is not None and self.pending:
                    self.pending -= 1
            except socket.timeout:
                return None, None


def start_speechd(tmp, env, modules_conf, audio_method):
    conf = os.path.join(tmp, "conf")
    os.makedirs(os.path.join(conf, "modules"), exist_ok=True)
    with open(os.path.join(conf, "speechd.conf"), "w") as f:
        f.write(f'AudioOutputMethod "{audio_method}"\nLogLevel 3\nDefaultLanguage "pt-BR"\n')
        f.write(modules_conf)
    os.makedirs(os.path.join(tmp, "log"), exist_ok=True)
    sock = os.path.join(tmp, "speechd.sock")
    proc = subprocess.Popen(["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-S", sock, "-c", "unix_socket",
                             "-L", os.path.join(tmp, "log")], env=env, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(tmp, "speechd.err"), "w"))
    deadline = time.monotonic() + 20
    while not os.path.exists(sock):
        if time.monotonic() > deadline or proc.poll() is not None:
            with open(os.path.join(tmp, "speechd.err")) as f:
                raise RuntimeError("speech-dispatcher did not start: " + f.read()[-2000:])
        time.sleep(0.05)
    return proc, sock


# speech-dispatcher's own eSpeak NG module, as Debian installs it.
ESPEAK_NG = "/usr/lib/speech-dispatcher-modules/sd_espeak-ng"
ESPEAK_NG_MODULE = f'AddModule "espeak-ng" "{ESPEAK_NG}" "/etc/speech-dispatcher/modules/espeak-ng.conf"\n'


def connect(sock, name):
    """A client named `name` that hears every event."""
    client = Ssip(sock)
    client.command(f"SET SELF CLIENT_NAME {name}")
    client.command("SET SELF NOTIFICATION ALL on")
    return client


class PrivateAudio:
    """A PulseAudio daemon of its own with a null sink `sink`; `env` reaches it (and SDL through it)."""

    def __init__(self, tmp, sink="bench"):
        run = os.path.join(tmp, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        self.socket = os.path.join(tmp, "native")
        self.monitor = sink + ".monitor"
        self.env = dict(os.environ, XDG_RUNTIME_DIR=run, PULSE_RUNTIME_PATH=os.path.join(run, "pulse"), HOME=tmp,
                        PULSE_SERVER="unix:" + self.socket, SDL_AUDIODRIVER="pulseaudio", SDL_VIDEODRIVER="dummy",
                        LC_ALL="", LANG="C.UTF-8")  # speech-dispatcher ends at start on a locale the machine lacks
        self.daemon = subprocess.Popen(
            # No real-time scheduling: on a busy machine the kernel ends a real-time thread that runs too long.
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-level=error",
             "--realtime=no", "--high-priority=no",
             "-L", f"module-null-sink sink_name={sink} rate={RATE} channels=1",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket):
            if time.monotonic() > deadline or self.daemon.poll() is not None:
                self.close()
                raise RuntimeError("pulseaudio did not start")
            time.sleep(0.05)

    def close(self):
        if self.daemon.poll() is None:
            self.daemon.send_signal(signal.SIGTERM)
        self.daemon.wait()


def install_module(build, tmp, server_audio=True):
    """`cmake --install` of the build into a prefix under tmp, as a user would have it; the
    AddModule line of the installed module, with a velisa.conf of its own."""
    prefix = os.path.join(tmp, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    conf = os.path.join(tmp, "velisa.conf")
    with open(conf, "w") as f:
        f.write(f"VelisaServerAudio {1 if server_audio else 0}\n")
    return f'AddModule "velisa" "{prefix}/lib/speech-dispatcher-modules/sd_velisa" "{conf}"\n'


def stop_process(proc):
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


