"""Figures of the browser build in headless Chromium, on a folder written by
scripts/setup.sh --web and served by scripts/serve-web.sh: the bench count
and speed of one thread (threaded and one-thread builds), the speed of N
threads against one on a fixed search, and the time from opening the page
to its first analysis line.

  /usr/bin/python3 bench/web_browser.py FOLDER [--threads 4] [--loads 5] [--movetime 8000]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
POSITION = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQ - 0 8"

# A worker of the engine fed with lines; resolves with all it printed up to
# the line that matches.
RUN = """
const [lines, until, single, done] = arguments;
const w = new Worker('quorlen-worker.js' + (single ? '?single' : ''));
const seen = [];
w.onmessage = (e) => {
  if (typeof e.data !== 'string') return;
  seen.push(e.data);
  if (new RegExp(until).test(e.data)) { w.terminate(); done(seen); }
};
w.postMessage(lines.join('\\n'));
"""


def serve(folder, isolate=True):
    command = [os.path.join(ROOT, "scripts", "serve-web.sh"), folder, "0"] + ([] if isolate else ["--no-isolation"])
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    return server, re.search(r"http://127\.0\.0\.1:\d+/", server.stdout.readline()).group(0)


def browser():
    options = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1200,800"):
        options.add_argument(a)
    options.binary_location = "/usr/bin/chromium"
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    d.set_script_timeout(900)
    return d


def run(d, lines, until, single=False):
    return d.execute_async_script(RUN, lines, until, single)


def bench(d, single):
    out = run(d, ["bench"], r"^Bench: ", single)
    nps = int(next(l for l in out if l.startswith("nps ")).split()[1])
    return int(out[-1].split()[1]), nps


def search_nps(d, threads, movetime):
    out = run(d, ["uci", "setoption name Threads value %d" % threads, "setoption name Hash value 64", "isready",
                  "position fen " + POSITION, "go movetime %d" % movetime], r"^bestmove")
    infos = [l for l in out if l.startswith("info ") and " nps " in l]
    return int(re.search(r" nps (\d+)", infos[-1]).group(1))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("folder")
    p.add_argument("--threads", type=int, default=4)
    p.add_argument("--loads", type=int, default=5)
    p.add_argument("--movetime", type=int, default=8000)
    args = p.parse_args()
    server, url = serve(os.path.realpath(args.folder))
    d = browser()
    try:
        d.get(url + "package.json")
        for single in (False, True):
            count, nps = bench(d, single)
            print("chromium bench (%s build, 1 thread): Bench: %d nps %d" % ("one-thread" if single else "threaded",
                                                                            count, nps), flush=True)
        one = search_nps(d, 1, args.movetime)
        many = search_nps(d, args.threads, args.movetime)
        print("chromium search nps: 1 thread %d, %d threads %d, ratio %.2f" % (one, args.threads, many, many / one),
              flush=True)
        times = []
        page = url + "?analyse&fen=" + POSITION.replace(" ", "%20")
        for _ in range(args.loads):
            d.get("about:blank")
            d.get(page)
            end = time.monotonic() + 30
            got = ""
            while not got and time.monotonic() < end:
                got = d.execute_script("return document.body.dataset.firstLineMs || ''")
                time.sleep(0.02)
            times.append(int(got))
        print("page open to first analysis line (ms, %d loads): median %d, all %s" %
              (args.loads, statistics.median(times), times), flush=True)
    finally:
        d.quit()
        server.terminate()
    return 0


if __name__ == "__main__":
    sys.exit(main())
