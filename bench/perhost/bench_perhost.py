#!/usr/bin/env python3
"""A per-host limit at scale: 5,000 rows over 50 partner servers, 200 checks in flight, --per-host 4.

Usage: bench_perhost.py BUILD_FOLDER [--rounds 3] [--latency 0.2]

The farm serves the same linked page on 50 ports of 127.0.0.1 (50 servers to the run: a server is its
scheme, host and port) with LATENCY before each reply, rows in list order cycling over the servers. With
at most 4 checks at once per server, each check a probe and a download (2 x LATENCY), the ideal wall
time is the busiest server's ceil(rows / 4) x 2 x LATENCY: 100 rows a server, 25 rounds, 10 s at 0.2 s.
Also measured in the same rounds: the same run without the limit (what the limit costs against 200
checks spread freely), and the cost of naming outcomes, as `--report` (which builds every record) over
a run without it.
"""
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "headless"))
from bench_engine_run import OWN, all_linked, timed  # noqa: E402
from farm import farm_arguments, farm_list  # noqa: E402

FARM = r"""
import asyncio, sys
sys.path.insert(0, sys.argv[3])
from farm import reply_of, serve_many
asyncio.run(serve_many(int(sys.argv[2]), float(sys.argv[1]), reply_of(0)))
"""

SERVERS, ROWS, THREADS, PER_HOST = 50, 5000, 200, 4


def main():
    args = farm_arguments()
    with farm_list(FARM, [args.latency, SERVERS], ROWS) as (work, list_path, ports):
        tarnwell = [os.path.join(args.build, "Tarnwell"), "check", list_path, "--own", OWN, "--threads",
                    str(THREADS), "--no-history"]
        runs = {
            "per-host 4": tarnwell + ["--per-host", str(PER_HOST)],
            "no limit": tarnwell,
            "per-host 4, --report": tarnwell + ["--per-host", str(PER_HOST), "--report",
                                                os.path.join(work, "report.csv")],
        }
        figures = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, cmd in runs.items():
                wall, cpu, mb, out = timed(cmd, work)
                all_linked("tarnwell", out, ROWS)
                figures[name].append((wall, cpu, mb))
    ideal = math.ceil(ROWS / SERVERS / PER_HOST) * 2 * args.latency
    print(f"{ROWS} rows over {SERVERS} servers, {THREADS} in flight, latency {args.latency} s; "
          f"ideal with --per-host {PER_HOST}: {ideal:.1f} s; medians of {args.rounds}")
    for name, values in figures.items():
        wall = statistics.median(v[0] for v in values)
        cpu = statistics.median(v[1] for v in values)
        mb = statistics.median(v[2] for v in values)
        print(f"  {name:22s} wall {wall:6.2f} s ({wall / ideal:.2f} x ideal)  CPU {cpu:5.2f} s  peak {mb:.0f} MB")


if __name__ == "__main__":
    main()
