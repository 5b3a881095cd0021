#!/usr/bin/python3
"""The window as a whole program: `quorvel FILE` from its start until the
loaded export is shown, with the peak resident memory.

    bench/window_shown.py BUILD_DIR [RUNS [PROGRAM]]

Makes a 3 x 4, a 1000 x 1000 and a 10 000 x 1000 export with
quorvel-make-export, starts its own Xvfb, and for each export starts
`quorvel FILE` RUNS times (3 by default). The window prints nothing while
it loads, so the load is seen from outside, in /proc: it is over when no
thread of the program is runnable and its processor time has stood still for
a while (an idle Qt loop uses none), its window being there; the time of the last tick spent is the
time it was shown. Peak memory is VmHWM. The start-up (the 3 x 4 export's
time) is subtracted, as the figures in docs/performance.md are given. The two big
exports are then clicked OK in and typed into: once the thread that makes
the editable text has ended (the user having read a while), and in RUNS
more starts straight after the window is shown. PROGRAM, when
given, is timed instead of BUILD_DIR's quorvel (an older build, say).
"""

import os
import subprocess
import sys
import tempfile
import time

QUIET = 0.4  # seconds without a tick spent and no thread runnable
POLL = 0.005
TICK = os.sysconf("SC_CLK_TCK")


# The thread that makes a big export's editable text while the user reads
# (window/export_pane.cpp names it). The window is shown, and OK done, while
# it still works; those times leave it out.
ASIDE = "quorvel-edit"


def thread_names(pid):
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            continue
    return names


def cpu_and_running(pid, skip=()):
    ticks = 0
    running = False
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            if skip:
                with open(f"/proc/{pid}/task/{task}/comm") as f:
                    if f.read().strip() in skip:
                        continue
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        running |= fields[0] in ("R", "D")
        ticks += int(fields[11]) + int(fields[12])
    return ticks, running


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def until_quiet(process, start, skip=()):
    """The time from `start` to the last tick the program spent before it
    fell quiet (the threads named in `skip` left out)."""
    last_ticks, last_change = -1, start
    while True:
        ticks, running = cpu_and_running(process.pid, skip)
        now = time.monotonic()
        if ticks != last_ticks or running:
            if ticks != last_ticks:
                last_change = now
            last_ticks = ticks
        elif now - last_change >= QUIET:
            return last_change - start
        if process.poll() is not None:
            raise RuntimeError(f"quorvel ended with {process.returncode}")
        time.sleep(POLL)


def run_once(quorvel, path, env, actions=False, at_once=False):
    """Seconds to shown, peak MiB, and with `actions` the seconds of OK (the
    default button, clicked) and of the first key typed into the export (a
    click into it first), typed once the editable text is made (the user
    has read a while); `at_once`: typed straight after the window is shown,
    without OK, so that it waits for the rest of the making."""
    start = time.monotonic()
    errors = tempfile.TemporaryFile()
    process = subprocess.Popen([quorvel, path], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        # Quiet counts only once the window is there: before, the program
        # may wait on the X server for a while.
        while True:
            found = subprocess.run(["xdotool", "search", "--pid", str(process.pid)], env=env,
                                   capture_output=True, text=True)
            if found.returncode == 0:
                window = found.stdout.split()[-1]
                break
            if process.poll() is not None:
                errors.seek(0)
                raise RuntimeError(f"quorvel ended with {process.returncode} on {path}: {errors.read().decode()}")
            time.sleep(0.02)
        shown = until_quiet(process, start, (ASIDE,))
        peak = peak_kib(process.pid) / 1024.0
        if not actions:
            return shown, peak, None, None, None
        def timed(*command, skip=()):
            begin = time.monotonic()
            subprocess.run(["xdotool", *command], env=env, check=True, stderr=subprocess.DEVNULL)
            return until_quiet(process, begin, skip)
        ok = None
        if not at_once:
            # "OK" sits at 424, 8 in the bar of 41 at the foot of a 510 x 367 window.
            ok = timed("mousemove", "--window", window, "460", "346", "click", "1", skip=(ASIDE,))
        subprocess.run(["xdotool", "mousemove", "--window", window, "60", "60", "click", "1"], env=env,
                       check=True, stderr=subprocess.DEVNULL)
        until_quiet(process, time.monotonic(), (ASIDE,))
        if not at_once:
            while ASIDE in thread_names(process.pid):
                time.sleep(0.05)
        edit = timed("key", "x")
        return shown, peak, ok, edit, peak_kib(process.pid) / 1024.0
    finally:
        process.terminate()
        process.wait()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    quorvel = sys.argv[3] if len(sys.argv) > 3 else os.path.join(build, "bin", "quorvel")
    maker = os.path.join(build, "bin", "quorvel-make-export")
    # A display number of its own, told by Xvfb: one taken from a guess may
    # belong to someone else's server, which may go away mid-run.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as told:
        display = ":" + told.readline().strip()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    try:
        time.sleep(1.0)
        with tempfile.TemporaryDirectory() as folder:
            sizes = [(3, 4), (1000, 1000), (10000, 1000)]
            files = {}
            for records, columns in sizes:
                path = os.path.join(folder, f"e{records}x{columns}.asc")
                subprocess.run([maker, "--records", str(records), "--values", str(columns), "-o", path], check=True)
                files[(records, columns)] = path
            with open("/proc/loadavg") as f:
                print("load average:", " ".join(f.read().split()[:3]))
            startup = None
            for size in sizes:
                path = files[size]
                results = [run_once(quorvel, path, env, startup is not None) for _ in range(runs)]
                at_once = [run_once(quorvel, path, env, True, True) for _ in range(runs)] if startup else []
                best = min(r[0] for r in results)
                peak = max(r[1] for r in results)
                megabytes = os.path.getsize(path) / 1e6
                if startup is None:
                    startup = best
                    print(f"start-up (3 x 4): {best:.2f} s, peak {peak:.0f} MiB")
                    continue
                print(f"{size[0]} x {size[1]} ({megabytes:.0f} MB): shown {best - startup:.2f} s after start-up "
                      f"(best of {runs}; all {', '.join(f'{r[0] - startup:.2f}' for r in results)}), "
                      f"peak {peak:.0f} MiB ({peak * 1.048576 / megabytes:.1f}x the file); "
                      f"OK {min(r[2] for r in results):.2f} s, first edit after reading "
                      f"{min(r[3] for r in results):.2f} s (best; all {', '.join(f'{r[3]:.2f}' for r in results)}), "
                      f"at once {min(r[3] for r in at_once):.2f} s (best; all {', '.join(f'{r[3]:.2f}' for r in at_once)}), "
                      f"peak after the edit {max(r[4] for r in results):.0f} MiB")
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
