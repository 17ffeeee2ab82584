#!/usr/bin/env python3
"""The window checking on the built-in engine beside `Tarnwell check` on the same list, in one run.

Usage: bench_engine_window.py BUILD_FOLDER [--rows 600] [--threads 30] [--latency 0.2] [--rounds 3]
                              [--big-rows 5000] [--big-threads THREADS]

Each round runs, in rotating order: bench/bench_run --engine (the real window, offscreen: import through the
panel, press Start, time to the last result, the process's own CPU, the longest event-loop gap), the same
window with one Ostrel a row, and `Tarnwell check --threads THREADS` (in-process, history on as the window's
is). Goal: the window on the engine within 1.15 x `Tarnwell check`. Then BIG_ROWS rows at latency 0 on the
engine (BIG_THREADS in flight), once a round: the longest event-loop gap (goal: none over 50 ms), and beside
it the most CPU any one event took on the user-interface thread, which tells work on that thread from waiting
for a core.
"""
import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "headless"))
sys.dont_write_bytecode = True  # no cache files in the source tree
from bench_headless import OWN, Farm, checked, measure  # noqa: E402
from bench_run import window_run  # noqa: E402


def window(build, list_path, threads, engine, data_home):
    return window_run(build, list_path, threads, engine=engine, env=dict(os.environ, XDG_DATA_HOME=data_home))


def check_command(build, list_path, threads, work, r):
    history = os.path.join(work, f"check-{r}.sqlite")
    return measure([os.path.join(build, "Tarnwell"), "check", list_path, "--own", OWN, "--threads", str(threads),
                    "--history", history], os.path.join(work, f"check-{r}.out"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=600)
    parser.add_argument("--threads", type=int, default=30)
    parser.add_argument("--latency", type=float, default=0.2)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big-rows", type=int, default=5000)
    parser.add_argument("--big-threads", type=int, help="in flight on the big list (default: --threads)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        farm = Farm(args.latency)
        try:
            list_path = os.path.join(work, "list.txt")
            farm.write_list(list_path, args.rows)
            runs = {"engine": [], "ostrel": [], "check": []}
            names = list(runs)
            for r in range(args.rounds):
                for name in names[r % 3:] + names[:r % 3]:
                    data = tempfile.mkdtemp(dir=work)
                    if name == "check":
                        runs[name].append(checked(check_command(args.build, list_path, args.threads, work, r),
                                                  args.rows, "Tarnwell check"))
                    else:
                        run = window(args.build, list_path, args.threads, name == "engine", data)
                        if run["results"] != args.rows:
                            sys.exit(f"the window reported {run['results']:.0f} of {args.rows} results")
                        runs[name].append(run)
        finally:
            farm.close()
        check = statistics.median(r.wall for r in runs["check"])
        check_cpu = statistics.median(r.own_cpu for r in runs["check"])
        print(f"== {args.rows} rows, {args.threads} in flight, latency {args.latency * 1000:.0f} ms,"
              f" {args.rounds} rounds (medians)")
        print(f"Tarnwell check --threads {args.threads}          {check:7.2f} s wall, {check_cpu:6.2f} s CPU"
              f"   ({' '.join('%.2f' % r.wall for r in runs['check'])})")
        for name, label in (("engine", "window on the engine"), ("ostrel", "window, one Ostrel a row")):
            t = statistics.median(r["run_s"] for r in runs[name])
            cpu = statistics.median(r["cpu_s"] for r in runs[name])
            gap = max(r["loop_gap_ms_max"] for r in runs[name])
            busiest = max(r["event_cpu_ms_max"] for r in runs[name])
            print(f"{label:32s} {t:7.2f} s wall, {cpu:6.2f} s CPU (own)   {t / check:.2f} x Tarnwell check;"
                  f" longest event-loop gap {gap:.0f} ms, most CPU in one event {busiest:.1f} ms"
                  f"   ({' '.join('%.2f' % r['run_s'] for r in runs[name])})")

        if args.big_rows:
            big_threads = args.big_threads or args.threads
            farm = Farm(0)
            try:
                big = os.path.join(work, "big.txt")
                farm.write_list(big, args.big_rows)
                bigs = [window(args.build, big, big_threads, True, tempfile.mkdtemp(dir=work))
                        for _ in range(args.rounds)]
            finally:
                farm.close()
            print(f"\n== {args.big_rows} rows on the engine, {big_threads} in flight, latency 0, {args.rounds} rounds")
            for run in bigs:
                print(f"Start to last result {run['run_s']:.2f} s, {run['results']:.0f} results,"
                      f" {run['cpu_s']:.2f} s CPU, longest event-loop gap {run['loop_gap_ms_max']:.1f} ms,"
                      f" most CPU in one event {run['event_cpu_ms_max']:.1f} ms (the longest event took"
                      f" {run['slowest_event_ms']:.1f} ms, {run['slowest_event_cpu_ms']:.1f} ms of it on the CPU)")


if __name__ == "__main__":
    main()
