#!/usr/bin/python3
"""quorvel.read against the batch command and against the NumPy reader a lab
would write, on one generated export (1000 records x 1000 values unless
told): medians of repeated runs, the batch command as a whole process
(`quorvel-convert FILE > /dev/null`), the module in this process. Before
any timing the NumPy reader must give the same numbers as quorvel.read: a
yardstick that reads something else measures nothing (one unit in the
last place is allowed: see below). Prints figures and
judges nothing.

    /usr/bin/python3 bench/python_read.py [--build DIR] [--records R] [--values V] [--runs N]

DIR is a Release build with the module (default: build/release).
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def numpy_reader(path):
    """The plain NumPy way: the layout's arithmetic over the lines, the
    value lines' fields (the text before '#') to numpy.loadtxt."""
    import numpy
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    records = int(lines[5].split(";")[0]) - 1
    values = int(lines[26].split(";")[0])
    step = values + 46
    times = numpy.array([float(lines[step * j + 63].split(";")[0]) for j in range(1, records + 1)])
    fields = [lines[step * j + 94 + c].split("#")[0]
              for j in range(1, records + 1) for c in range(1, values + 1)]
    return times, numpy.loadtxt(fields, dtype=numpy.float64).reshape(records, values)


def median_seconds(run, runs):
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        run()
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds)


def cpu_seconds(run):
    """The processor time `run` takes, this process's and its children's:
    on a loaded machine the wall clock mostly measures the others."""
    def total():
        own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
        return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime
    start = total()
    run()
    return total() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--records", type=int, default=1000)
    parser.add_argument("--values", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=15)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import numpy
    import quorvel

    convert = os.path.join(build, "bin", "quorvel-convert")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "run.asc")
        subprocess.run([os.path.join(build, "bin", "quorvel-make-export"), "--records", str(options.records),
                        "--values", str(options.values), "--seed", "1", "-o", path], check=True)
        size = os.path.getsize(path) / 1e6

        # Both read each value as the double nearest to its text (before
        # the series was read so, through extended precision first, 41 of
        # the million values of the default export were one unit in the
        # last place apart); the count printed below should be 0.
        s = quorvel.read(path)
        times, values = numpy_reader(path)
        apart = numpy.abs(numpy.concatenate([(times - s.times) / numpy.spacing(s.times),
                                             ((values - s.values) / numpy.spacing(s.values)).ravel()]))
        if apart.max() > 1:
            sys.exit("python_read.py: the NumPy reader and quorvel.read give different numbers")
        last_place = int(numpy.count_nonzero(apart))

        # The command and the module in turns, so that both meet the same
        # load on a shared machine.
        with open(os.devnull, "wb") as null:
            def run_batch():
                subprocess.run([convert, path], stdout=null, check=True)
            pairs = [(median_seconds(run_batch, 1), median_seconds(lambda: quorvel.read(path), 1),
                      cpu_seconds(run_batch), cpu_seconds(lambda: quorvel.read(path)))
                     for _ in range(options.runs)]
        batch, module, batch_cpu, module_cpu = (statistics.median(p[i] for p in pairs) for i in range(4))
        ratio = statistics.median(p[1] / p[0] for p in pairs)
        cpu_ratio = statistics.median(p[3] / p[2] for p in pairs)
        plain = median_seconds(lambda: numpy_reader(path), max(3, options.runs // 5))

    print(f"export: {options.records} records x {options.values} values, {size:.1f} MB; medians")
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
    print(f"quorvel-convert FILE > /dev/null   {batch * 1e3:8.1f} ms   processor time {batch_cpu * 1e3:6.1f} ms")
    print(f"quorvel.read(FILE)                 {module * 1e3:8.1f} ms   processor time {module_cpu * 1e3:6.1f} ms")
    print(f"quorvel.read / quorvel-convert     {ratio:8.2f}      processor time {cpu_ratio:6.2f}   (medians of pairs)")
    print(f"NumPy reader (numpy.loadtxt)       {plain * 1e3:8.1f} ms   {plain / module:5.1f} x quorvel.read"
          f" ({last_place} values 1 unit in the last place apart)")


if __name__ == "__main__":
    main()
