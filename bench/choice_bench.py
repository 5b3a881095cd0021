#!/usr/bin/env python3
"""quorvel-convert with a chosen column against the peak column's run.

Whole-process runs on generated exports, read from the page cache, output
to /dev/null or a file: medians of runs taken in turn (peak, --column,
--band, --at, ...) so that all meet the same machine, which may be shared;
the figures are printed and judged against the targets, nothing more.

    bench/choice_bench.py [BUILD_DIR]   (default: build-bench, a Release build)

QUORVEL_RUNS sets the repetitions (default 15).
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build-bench"))
runs = int(os.environ.get("QUORVEL_RUNS", "15"))
convert = os.path.join(build, "bin", "quorvel-convert")
make_export = os.path.join(build, "bin", "quorvel-make-export")
for program in (convert, make_export):
    if not os.access(program, os.X_OK):
        sys.exit(f"choice_bench: {program} is missing; build it first")

env = {"LC_ALL": "C"}


def timed(args, stdout):
    start = time.perf_counter()
    subprocess.run([convert] + args, stdout=stdout, env=env, check=True)
    return time.perf_counter() - start


def peak_memory_mb(args):
    # The child's peak resident memory, from wait4's rusage.
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen([convert] + args, stdout=null, env=env)
        _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"choice_bench: {' '.join(args)} failed")
    return usage.ru_maxrss / 1024


with tempfile.TemporaryDirectory() as work:
    export = os.path.join(work, "k.asc")
    subprocess.run([make_export, "--kinetics", "--records", "1000", "--values", "1000", "-o", export], check=True)
    size_mb = os.path.getsize(export) / 1e6
    csv = os.path.join(work, "k.csv")
    cases = {
        "peak column": [export],
        "--column 500": ["--column", "500", export],
        "--column 500 --band 5": ["--column", "500", "--band", "5", export],
        "--band 2": ["--band", "2", export],
        "--at 550": ["--at", "550", export],
        "--matrix -o k.csv": ["--matrix", "-o", csv, export],
    }
    times = {name: [] for name in cases}
    with open(os.devnull, "wb") as null:
        for name, args in cases.items():  # one warm-up each
            timed(args, null)
        for _ in range(runs):
            for name, args in cases.items():
                times[name].append(timed(args, null))

    print(f"1000 x 1000 --kinetics export ({size_mb:.1f} MB), {runs} runs each, medians:")
    peak = statistics.median(times["peak column"])
    for name, samples in times.items():
        median = statistics.median(samples)
        print(f"  {name:24s} {median * 1000:7.1f} ms  ({(median / peak - 1) * 100:+5.1f} % against the peak column)"
              f"  peak memory {peak_memory_mb(cases[name]):5.1f} MB")
    print(f"  CSV written: {os.path.getsize(csv) / 1e6:.1f} MB")
    print("targets: --column and --band within 10 % of the peak column; --matrix of 1000 x 1000 <= 500 ms")
