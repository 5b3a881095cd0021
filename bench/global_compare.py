#!/usr/bin/python3
"""The batch command's global fit as a whole process against the NumPy/SciPy
variable-projection fit of python/tests/varpro_reference.py on the same
series already in memory: medians of repeated runs, on one generated
--kinetics export (1000 records x 1000 values unless told, three rates and
an offset). Both must find the same rates before any figure is printed: a
yardstick that fits something else measures nothing. Prints figures and
judges nothing.

    /usr/bin/python3 bench/global_compare.py [--build DIR] [--records R] [--values V] [--runs N]

DIR is a Release build with the module (default: build/release). The SciPy
fit is given starts 30 % off the true rates; quorvel finds its own.
"""

import argparse
import csv
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--records", type=int, default=1000)
    parser.add_argument("--values", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    sys.path.insert(0, os.path.join(HERE, "..", "python", "tests"))
    import numpy
    import quorvel
    import varpro_reference

    rates = [5.0, 1.0, 0.2]
    with tempfile.TemporaryDirectory() as tmp:
        export = os.path.join(tmp, "k.asc")
        subprocess.run([os.path.join(build, "bin", "quorvel-make-export"), "--kinetics", "--records",
                        str(args.records), "--values", str(args.values), "--rates", ",".join(map(str, rates)),
                        "--time-end", "20", "--noise", "0.002", "-o", export], check=True)
        summary = os.path.join(tmp, "rates.csv")
        command = [os.path.join(build, "bin", "quorvel-convert"), "--global", "3", "--offset", "--summary",
                   summary, export]
        walls, peaks = [], []
        for _ in range(args.runs):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(command, check=True)
            walls.append(time.perf_counter() - start)
            peaks.append(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
            del before
        with open(summary) as f:
            rows = [r for r in csv.DictReader(f) if r["component"] != "offset"]
        command_rates = sorted((float(r["k"]) for r in rows), reverse=True)

        series = quorvel.read(export)
        data = numpy.asarray(series.values)
        times = numpy.asarray(series.times)
        scipy_walls = []
        for _ in range(max(1, args.runs // 2)):
            start = time.perf_counter()
            ref = varpro_reference.fit(times - times[0], data, [r * 1.3 for r in rates], offset=True)
            scipy_walls.append(time.perf_counter() - start)
        scipy_rates = sorted(ref.rates, reverse=True)
        worst = max(abs(a - b) / b for a, b in zip(command_rates, scipy_rates))
        print(f"series {args.records} x {args.values}, 3 rates + offset; "
              f"rates {['%.6g' % r for r in command_rates]} (SciPy differs by {worst:.1e} relative)")
        if worst > 1e-5:
            print("the two fits disagree: no figures")
            return 1
        command_median = statistics.median(walls)
        scipy_median = statistics.median(scipy_walls)
        print(f"quorvel-convert --global, whole process, reading included: {command_median * 1000:.0f} ms "
              f"(runs {', '.join('%.0f' % (w * 1000) for w in walls)}), peak RSS {max(peaks) / 1024:.1f} MB")
        print(f"NumPy/SciPy variable projection, series in memory: {scipy_median * 1000:.0f} ms "
              f"({ref.nfev} evaluations)")
        print(f"ratio: {scipy_median / command_median:.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
