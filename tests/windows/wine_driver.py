"""Runs the Windows build under Wine for the tests: the engine as XBoard
starts it (`wine quorlen.exe`, reading the Unix pipe Wine hands it), as a
Windows GUI starts it (through pipe_host.exe, reading a Windows pipe) and at
a console (a pseudo-terminal, which Wine turns into a Windows console).

Every test script takes the same arguments:
  --exe quorlen.exe --host pipe_host.exe --prefix WINEPREFIX
  [--folder WINDOWS_FOLDER] [--linux LINUX_BUILD] [--data tests/data]
"""
import argparse
import os
import pty
import re
import select
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "protocol"))
sys.path.insert(0, os.path.join(HERE, "..", "clients"))
sys.path.insert(0, os.path.join(HERE, "..", "xboard"))
import engine_driver  # noqa: E402
from xbmatch import WINE_DLL_OVERRIDES  # noqa: E402
from engine_driver import Engine, RunDir  # noqa: E402,F401
import chessboard  # noqa: E402,F401

# How the engine is started: the kinds of standard input it must watch.
UNIX_PIPE = "unix-pipe"        # XBoard on Linux: wine quorlen.exe
WINDOWS_PIPE = "windows-pipe"  # a Windows GUI: anonymous pipes


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--host", required=True)
    p.add_argument("--prefix", required=True)
    p.add_argument("--folder", default="")
    p.add_argument("--linux", default="")
    p.add_argument("--data", default=os.path.join(HERE, "..", "data"))
    a = p.parse_args()
    for name in ("exe", "host", "prefix", "folder", "linux", "data"):
        if getattr(a, name):
            setattr(a, name, os.path.abspath(getattr(a, name)))
    return a


def wine_env(args):
    """Wine in the run's own prefix, quiet, and without a display: the engine is a console program."""
    env = dict(os.environ)
    env.update({"WINEPREFIX": os.path.abspath(args.prefix), "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": WINE_DLL_OVERRIDES})
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def windows_path(path):
    """The name Wine gives a Linux path: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def command(args, kind=UNIX_PIPE, exe=None):
    exe = exe or args.exe
    return ["wine", args.host, exe] if kind == WINDOWS_PIPE else ["wine", exe]


# Engines a test started: those still running when it ends are killed.
running = []


def start(args, run_dir, kind=UNIX_PIPE, exe=None, extra=()):
    """The engine started in run_dir; an engine_driver.Engine to talk to."""
    cmd = command(args, kind, exe)
    e = Engine(cmd[0], run_dir, args=cmd[1:] + list(extra), env=wine_env(args))
    running.append(e)
    return e


def run(args, run_dir, text, kind=UNIX_PIPE, exe=None, extra=(), timeout=120):
    """Feeds the whole text and returns (exit status, raw output bytes, standard error)."""
    proc = subprocess.run(command(args, kind, exe) + list(extra), cwd=run_dir.path, input=text.encode("latin-1"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=wine_env(args), timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr.decode("latin-1", "replace")


def how_it_ended(e):
    """The exit status and standard error of an engine that stopped talking."""
    try:
        code = e.proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        return "still running"
    err = e.proc.stderr.read().decode("latin-1", "replace") if e.proc.stderr else ""
    return "exit status %d; standard error:\n%s" % (code, err[-2000:])


def handshake(e):
    try:
        engine_driver.handshake(e)
    except AssertionError as fault:
        raise AssertionError("%s\n%s" % (fault, how_it_ended(e))) from None


def quit_engine(e):
    e.send("quit")
    e.expect("Bye Bye", timeout=60)
    code = e.finish(timeout=60)[0]
    assert code == 0, "exit status %d" % code


class Console:
    """The engine at a console: Wine makes the pseudo-terminal a Windows
    console, whose input the engine watches through the console API. The
    screen's control sequences are taken out of what it shows."""

    CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\x1b[=>]")

    def __init__(self, args, run_dir, exe=None):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(run_dir.path)
            os.execvpe("wine", ["wine", exe or args.exe], wine_env(args))
        self.pid, self.fd = pid, fd
        self.raw = b""
        self.status = None

    def pump(self, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    return
                self.raw += chunk

    def text(self):
        # "\x1b[K\x1b[1C" stands for a blank the console did not draw.
        raw = self.raw.replace(b"\x1b[K\x1b[1C", b" ")
        return self.CONTROL.sub(b"", raw).decode("latin-1").replace("\r", "")

    def type(self, line, end=b"\r"):
        os.write(self.fd, line.encode("latin-1") + end)
        self.pump(0.2)

    def wait_for(self, pattern, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if re.search(pattern, self.text()):
                return True
            self.pump(0.2)
        raise AssertionError("console never showed %r; it shows:\n%s" % (pattern, self.text()[-2000:]))

    def wait_exit(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump(0.1)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
        raise AssertionError("the engine did not end at the console; it shows:\n%s" % self.text()[-2000:])

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
        os.close(self.fd)


def main(tests):
    """Runs each test function with the parsed arguments; prints a closing count."""
    args = parse_args()
    passed = failed = 0
    for t in tests:
        started = time.time()
        try:
            t(args)
            passed += 1
            print("PASS %s (%.1f s)" % (t.__name__, time.time() - started), flush=True)
        except Exception:
            failed += 1
            print("FAIL %s (%.1f s)" % (t.__name__, time.time() - started), flush=True)
            traceback.print_exc()
        for e in running:
            e.kill()
        del running[:]
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
