"""Drives the real engine binary through its standard input in a temporary run directory."""
import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--engine", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--build", default="")
    return p.parse_known_args()[0]


class RunDir:
    """A run directory with a quorlen.ini and a log folder."""

    def __init__(self, ini="", log=True):
        self.path = tempfile.mkdtemp(prefix="quorlen-run-")
        if ini is not None:
            with open(os.path.join(self.path, "quorlen.ini"), "w") as f:
                f.write(ini)
        if log:
            os.mkdir(os.path.join(self.path, "log"))

    def file(self, name):
        return os.path.join(self.path, name)

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Engine:
    def __init__(self, binary, run_dir, args=(), env=None, cores=None):
        """cores: run on these processors only (more threads than cores show races on any machine)."""
        pin = (lambda: os.sched_setaffinity(0, cores)) if cores else None
        self.proc = subprocess.Popen([binary] + list(args), cwd=run_dir.path, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0, env=env,
                                     preexec_fn=pin)
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            self.lines.put(raw.decode("latin-1").rstrip("\r\n"))
        self.lines.put(None)

    def send(self, text):
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()

    def next_line(self, timeout=30.0):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("timeout waiting for output; seen so far:\n" + "\n".join(self.seen[-30:]))
        if line is not None:
            self.seen.append(line)
        return line

    def expect(self, predicate, timeout=30.0, what=""):
        """Reads lines until one satisfies predicate (a string prefix or a function); returns the lines read."""
        test = predicate if callable(predicate) else (lambda l: l.startswith(predicate))
        got = []
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("did not see %r; last lines:\n%s" % (what or predicate, "\n".join(got[-30:])))
            line = self.next_line(left)
            if line is None:
                raise AssertionError("engine ended before %r; lines:\n%s" % (what or predicate, "\n".join(got[-30:])))
            got.append(line)
            if test(line):
                return got

    def drain(self, quiet=0.3, timeout=10.0):
        """Lines until the engine has been silent for `quiet` seconds."""
        got = []
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=quiet)
            except queue.Empty:
                return got
            if line is None:
                return got
            self.seen.append(line)
            got.append(line)
        return got

    def finish(self, timeout=30.0):
        """Closes input and returns (exit code, remaining output lines)."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        code = self.proc.wait(timeout=timeout)
        rest = []
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None:
                break
            self.seen.append(line)
            rest.append(line)
        return code, rest

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def run_dialogue(binary, text, ini="", args=(), timeout=60, run_dir=None):
    """Feeds the whole text at once and returns (exit code, output lines, run dir)."""
    rd = run_dir or RunDir(ini)
    proc = subprocess.run([binary] + list(args), cwd=rd.path, input=text.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return proc.returncode, proc.stdout.decode("latin-1").splitlines(), rd


def handshake(engine):
    engine.send("xboard")
    engine.send("protover 2")
    engine.expect("feature done=1", what="handshake")


def engine_in(args, ini=""):
    """A started engine in a fresh run directory, past the handshake."""
    rd = RunDir(ini)
    e = Engine(args.engine, rd)
    handshake(e)
    return e, rd


def quit_engine(e):
    e.send("quit")
    e.expect("Bye Bye")
    assert e.finish()[0] == 0


def main(tests):
    """Runs the test functions given, each with the parsed arguments; prints a closing count."""
    args = parse_args()
    passed = failed = 0
    for t in tests:
        try:
            t(args)
            passed += 1
            print("PASS", t.__name__)
        except Exception:
            failed += 1
            print("FAIL", t.__name__)
            traceback.print_exc()
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
