#!/usr/bin/env python3
"""The check engine at scale: `Tarnwell check` side by side with the libcurl multi C client.

Usage: bench_scale.py BUILD_FOLDER PEERS_FOLDER [--before TARNWELL] [--rounds 3] [--big-rounds 2] [--skip-big]
                      [--skip-small] [--corpus-rows 1000]

PEERS_FOLDER holds peer-curlmulti.sh (C on libcurl's multi interface and epoll, connections kept).
--before names another Tarnwell binary (an older build) measured in the same rounds.
Every command runs on the same farm (bench/headless/farm.py, 127.0.0.1), in rotating order; wall,
CPU (user + system) and peak memory come from /usr/bin/time; medians of ROUNDS rounds, and the ratios
to the C client. Every run must report every row as linked, or no figures are printed. Each farm is
warmed first by the C client over a short list, untimed. `Tarnwell check` runs twice: as by default
("history", which builds every check's evidence record and records it in a history file of the
scenario, kept over the rounds as a user's would be) and with --no-history ("nohist").

Scenarios:
  5,000 URLs, 200 in flight, at 200 ms and at 0 ms per response
  CORPUS_ROWS URLs, 50 in flight, 0 ms, over the real-world-shaped pages of corpus.py (100-500 KB):
    CPU per megabyte received beside the C client (0 rows skips it)
  50,000 URLs, 1,000 in flight, at 200 ms (ideal 20 s): Tarnwell and the C client, BIG_ROUNDS rounds
"""
import argparse
import math
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "headless"))
from bench_engine_run import OWN, all_linked, timed  # noqa: E402
from bench_headless import Farm  # noqa: E402
import corpus  # noqa: E402


def commands(build, peers, before, list_path, threads):
    work = os.path.dirname(list_path)

    def tarnwell(binary, history):
        cmd = [binary, "check", list_path, "--own", OWN, "--threads", str(threads)]
        return cmd + (["--history", os.path.join(work, history + ".db")] if history else ["--no-history"])

    cmds = {"history": tarnwell(os.path.join(build, "Tarnwell"), "history"),
            "nohist": tarnwell(os.path.join(build, "Tarnwell"), None),
            "curlmulti": [os.path.join(peers, "peer-curlmulti.sh"), list_path, OWN, str(threads)]}
    if before:
        cmds["before"] = tarnwell(before, "before")
    return cmds


def scenario(args, rows, threads, latency, rounds, page="0", only=None):
    farm = Farm(latency, page)
    megabytes = 0.0
    try:
        with tempfile.TemporaryDirectory() as work:
            list_path = os.path.join(work, "list.txt")
            farm.write_list(list_path, rows)
            cmds = commands(args.build, args.peers, args.before, list_path, threads)
            if only:
                cmds = {n: c for n, c in cmds.items() if n in only}
            if page == "corpus":
                sizes = [len(p) for p in corpus.pages()]
                megabytes = sum(sizes[i % len(sizes)] for i in range(1, rows + 1)) / 1e6
            names = list(cmds)
            # A fresh farm is slow to take its first thousand connections; whoever came first paid for it.
            warm = os.path.join(work, "warm.txt")
            farm.write_list(warm, threads * 4)
            timed(commands(args.build, args.peers, None, warm, threads)["curlmulti"], work)
            figures = {name: [] for name in names}
            for r in range(rounds):
                for name in names[r % len(names):] + names[:r % len(names)]:
                    wall, cpu, mb, stdout = timed(cmds[name], work)
                    all_linked("curlmulti" if name == "curlmulti" else "tarnwell", stdout, rows)
                    figures[name].append((wall, cpu, mb))
    finally:
        farm.close()
    ideal = math.ceil(rows / threads) * 2 * latency
    print(f"\n{rows} URLs, {threads} in flight, {latency * 1000:.0f} ms per response"
          + (f" (ideal {ideal:.2f} s)" if ideal else "")
          + (f", corpus pages: {megabytes:.0f} MB" if megabytes else ""), flush=True)
    med = {n: tuple(statistics.median(f[i] for f in figures[n]) for i in range(3)) for n in names}
    c_wall, c_cpu, _ = med["curlmulti"]
    for name in names:
        wall, cpu, mb = med[name]
        line = f"  {name:10} wall {wall:7.2f} s  cpu {cpu:6.2f} s  peak {mb:7.1f} MB"
        line += f"  | x C client: wall {wall / c_wall:.2f} cpu {cpu / max(c_cpu, 0.001):.2f}"
        if ideal:
            line += f"  | {wall / ideal:.3f} x ideal"
        if megabytes:
            line += f"  | {cpu / megabytes * 1000:.2f} ms CPU/MB"
        print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("peers")
    parser.add_argument("--before")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big-rounds", type=int, default=2)
    parser.add_argument("--skip-big", action="store_true")
    parser.add_argument("--skip-small", action="store_true")
    parser.add_argument("--corpus-rows", type=int, default=1000)
    args = parser.parse_args()
    if not args.skip_small:
        for latency in (0.2, 0.0):
            scenario(args, 5000, 200, latency, args.rounds)
    if args.corpus_rows:
        scenario(args, args.corpus_rows, 50, 0.0, args.rounds, "corpus")
    if not args.skip_big:
        args.before = None  # the older build holds at most 500 in flight
        scenario(args, 50000, 1000, 0.2, args.big_rounds, only=("nohist", "curlmulti"))


if __name__ == "__main__":
    main()
