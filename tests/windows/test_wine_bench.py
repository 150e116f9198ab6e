"""The bench of the Windows build under Wine counts the nodes the Linux
build counts: the committed fingerprint, and the Linux build's count at
another depth; and the EPD runner reads a file with Windows line ends as
the Linux build reads it with Unix ones."""
import os
import re
import subprocess

from wine_driver import RunDir, main, run

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")
FINGERPRINT = os.path.join(BENCH, "fingerprint.expected")
# A row of the EPD runner's table: nodes, time, speed, splits, bad splits.
ROW = re.compile(r"(?m)^ +(\d+) +[0-9.]+ +\d+ +(\d+) +(\d+)\r?$")


def bench_counts(text):
    return re.findall(r"(?m)^Bench: (\d+)\r?$", text)


def test_bench_gives_the_linux_count(args):
    with open(FINGERPRINT) as f:
        want = f.read().strip()
    rd = RunDir("ht 16\n")
    code, out, err = run(args, rd, "", extra=["bench"], timeout=600)
    assert code == 0 and bench_counts(out.decode("latin-1")) == [want], (code, out[-300:], err[-300:])
    code, out, _ = run(args, rd, "", extra=["bench", "7"], timeout=600)
    linux = subprocess.run([os.path.join(args.linux, "quorlen"), "bench", "7"], cwd=rd.path,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=600)
    got, linux_got = bench_counts(out.decode("latin-1")), bench_counts(linux.stdout.decode("latin-1"))
    assert code == 0 and len(got) == 1 and got == linux_got, (got, linux_got)
    rd.cleanup()


def test_epd_file_with_windows_line_ends(args):
    rd = RunDir("ht 16\n")
    with open(os.path.join(BENCH, "fingerprint.epd"), "rb") as f:
        epd = f.read()
    with open(rd.file("crlf.epd"), "wb") as f:
        f.write(epd.replace(b"\n", b"\r\n"))
    search = ["book", "off", "pvstyle", "1", "sd", "6", "runsearch"]
    code, out, _ = run(args, rd, "", extra=search + ["crlf.epd", "quit"], timeout=600)
    linux = subprocess.run([os.path.join(args.linux, "quorlen")] + search + [os.path.join(BENCH, "fingerprint.epd"),
                           "quit"], cwd=rd.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=600)
    got, want = ROW.findall(out.decode("latin-1")), ROW.findall(linux.stdout.decode("latin-1"))
    assert code == 0 and len(want) == epd.count(b"\n") and got == want, (got, want)
    rd.cleanup()


if __name__ == "__main__":
    main([test_bench_gives_the_linux_count, test_epd_file_with_windows_line_ends])
