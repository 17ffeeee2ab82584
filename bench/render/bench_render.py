#!/usr/bin/env python3
"""`Tarnwell check --render` side by side with the script a user would write instead, in one run.

Usage: bench_render.py BUILD_FOLDER PEERS_FOLDER [--rounds 2] [--tabs 4,8] [--skip-missing]

PEERS_FOLDER holds peer-puppeteer.sh (node on puppeteer-core driving the same headless browser; it
installs puppeteer-core with npm into $TMPDIR on first use), js-farm.py (pages whose link a script
inserts after a fetch) and treemeasure.py (wall, CPU and peak PSS of a whole process tree).

Scenarios:
  always: 200 js-farm pages at 100 ms; T pages at once: the peer with a reused tab per worker
    (PEER_REUSE_TABS=1, its stronger variant) and `Tarnwell check --render always --render-tabs T`.
    Goal: Tarnwell <= 0.8 x the peer's wall and CPU, peak PSS no higher.
  missing: 600 rows at 100 ms, every tenth a js-farm page, the rest plain pages that link in their
    HTML: `--render missing` against a raw run (`--render never`) and the render of those 60 pages
    alone (`--render always` on them). Goal: missing <= 1.3 x raw + the 60 pages' render.
Every run must report every row linked (the raw run: the 540 plain rows), or the figures are not printed.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OWN = "http://www.mysite.example"


class Farm:
    def __init__(self, cmd):
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        self.base = self.proc.stdout.readline().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def measured(peers, cmd, env=None):
    """(figures dict, stdout) of one run under treemeasure."""
    out = subprocess.run([sys.executable, os.path.join(peers, "treemeasure.py"), "--"] + cmd, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, env=env)
    figures = None
    for line in out.stderr.splitlines():
        if line.startswith("{") and "wall_s" in line:
            figures = json.loads(line)
    if figures is None:
        sys.exit(f"no measurement for {cmd[0]}: {out.stderr[-500:]}")
    figures["cpu_s"] = figures["user_s"] + figures["sys_s"]
    return figures, out.stdout


def linked(stdout, tarnwell):
    if tarnwell:
        return sum(1 for line in stdout.splitlines() if line.endswith(",OK"))
    return sum(1 for line in stdout.splitlines() if line.endswith("\t1"))


def tarnwell(build, list_path, *extra):
    return [os.path.join(build, "Tarnwell"), "check", list_path, "--own", OWN, "--no-history", "--threads", "50"] + list(extra)


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def always(build, peers, tabs, rounds, work):
    farm = Farm([sys.executable, os.path.join(peers, "js-farm.py"), "0", "--count", "200", "--latency", "100",
                 "--write-list", os.path.join(work, "j200.txt")])
    list_path = os.path.join(work, "j200.txt")
    env = dict(os.environ, PEER_REUSE_TABS="1")
    try:
        # The peer installs its packages on first use: not part of any figure.
        with open(os.path.join(work, "one.txt"), "w") as f:
            f.write(open(list_path).readline())
        subprocess.run([os.path.join(peers, "peer-puppeteer.sh"), os.path.join(work, "one.txt"), "mysite.example/", "1"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True)
        print("| T | subject | wall s | CPU s | peak PSS MiB | processes | wall x | CPU x | PSS x |")
        print("|---:|---|---:|---:|---:|---:|---:|---:|---:|")
        for t in tabs:
            peer_runs, own_runs = [], []
            for r in range(rounds):
                order = ["peer", "tarnwell"] if r % 2 == 0 else ["tarnwell", "peer"]
                for who in order:
                    if who == "peer":
                        fig, out = measured(peers, [os.path.join(peers, "peer-puppeteer.sh"), list_path,
                                                    "mysite.example/", str(t)], env)
                        runs, is_tarnwell = peer_runs, False
                    else:
                        fig, out = measured(peers, tarnwell(build, list_path, "--render", "always", "--render-tabs", str(t)))
                        runs, is_tarnwell = own_runs, True
                    if linked(out, is_tarnwell) != 200:
                        sys.exit(f"{who} T={t}: {linked(out, is_tarnwell)} of 200 linked; figures not printed")
                    runs.append(fig)
            for name, runs in (("puppeteer, tabs reused", peer_runs), ("Tarnwell --render always", own_runs)):
                ratio = lambda k: median(runs, k) / median(peer_runs, k)
                print(f"| {t} | {name} | {median(runs, 'wall_s'):.1f} | {median(runs, 'cpu_s'):.1f} | "
                      f"{median(runs, 'peak_pss_mib'):.0f} | {max(r['peak_procs'] for r in runs)} | "
                      f"{ratio('wall_s'):.2f} | {ratio('cpu_s'):.2f} | {ratio('peak_pss_mib'):.2f} |")
    finally:
        farm.close()


def missing(build, peers, rounds, work):
    js = Farm([sys.executable, os.path.join(peers, "js-farm.py"), "0", "--count", "60", "--latency", "100",
               "--write-list", os.path.join(work, "j60.txt")])
    plain = Farm([sys.executable, os.path.join(HERE, "..", "headless", "farm.py"), "0.1"])
    try:
        js_urls = [u.strip() for u in open(os.path.join(work, "j60.txt")) if u.strip()]
        mixed = os.path.join(work, "mixed600.txt")
        with open(mixed, "w") as f:
            for i in range(600):
                f.write(js_urls[i // 10] + "\n" if i % 10 == 9 else f"http://127.0.0.1:{plain.base}/linked.html?row={i}\n")
        only = os.path.join(work, "j60.txt")
        runs = {"raw": [], "missing": [], "render60": []}
        for _ in range(rounds):
            for name, cmd, want in (("raw", tarnwell(build, mixed, "--render", "never"), 540),
                                    ("missing", tarnwell(build, mixed, "--render", "missing"), 600),
                                    ("render60", tarnwell(build, only, "--render", "always"), 60)):
                fig, out = measured(peers, cmd)
                if linked(out, True) != want:
                    sys.exit(f"{name}: {linked(out, True)} of {want} linked; figures not printed")
                runs[name].append(fig)
        print("| run | wall s | CPU s | peak PSS MiB |")
        print("|---|---:|---:|---:|")
        for name in ("raw", "render60", "missing"):
            print(f"| {name} | {median(runs[name], 'wall_s'):.1f} | {median(runs[name], 'cpu_s'):.1f} | "
                  f"{median(runs[name], 'peak_pss_mib'):.0f} |")
        for key, label in (("wall_s", "wall"), ("cpu_s", "CPU")):
            budget = 1.3 * median(runs["raw"], key) + median(runs["render60"], key)
            print(f"{label}: missing {median(runs['missing'], key):.1f} s against 1.3 x raw + render of the 60 = "
                  f"{budget:.1f} s ({median(runs['missing'], key) / budget:.2f} x the budget)")
    finally:
        js.close()
        plain.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("peers")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--tabs", default="4,8")
    parser.add_argument("--skip-missing", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        always(args.build, args.peers, [int(t) for t in args.tabs.split(",")], args.rounds, work)
        if not args.skip_missing:
            print()
            missing(args.build, args.peers, args.rounds, work)


if __name__ == "__main__":
    main()
