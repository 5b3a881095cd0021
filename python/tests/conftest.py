"""Shared helpers: generated exports, the batch command, and a run that
fails when any test is skipped (a skipped test checks nothing)."""

import os
import subprocess

import pytest

CONVERT = os.environ.get("QUORVEL_CONVERT", "quorvel-convert")
MAKE_EXPORT = os.environ.get("QUORVEL_MAKE_EXPORT", "quorvel-make-export")

_skipped = []


def pytest_configure(config):
    import shutil
    for name, program in (("QUORVEL_CONVERT", CONVERT), ("QUORVEL_MAKE_EXPORT", MAKE_EXPORT)):
        if shutil.which(program) is None:
            raise pytest.UsageError(f"{program} not found: set {name} to the built program "
                                    "(ctest --test-dir BUILD -R python sets it)")


def pytest_runtest_logreport(report):
    if report.skipped:
        _skipped.append(report.nodeid)


def pytest_sessionfinish(session, exitstatus):
    if _skipped and exitstatus == 0:
        session.exitstatus = 1


def pytest_terminal_summary(terminalreporter):
    for nodeid in _skipped:
        terminalreporter.write_line(f"FAILED (skipped tests do not count): {nodeid}")


def time_line(values, record):
    """0-based line of record `record`'s time in an export of `values` values per record."""
    return (values + 46) * record + 63


def value_line(values, record, column):
    return (values + 46) * record + 94 + column


class Exports:
    """Makes exports in a test's own folder."""

    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def make(self, records, values, seed=1, line_end="crlf", name=None):
        self.count += 1
        path = self.folder / (name or f"run{self.count}.asc")
        subprocess.run([MAKE_EXPORT, "--records", str(records), "--values", str(values),
                        "--seed", str(seed), "--line-end", line_end, "-o", str(path)], check=True)
        return path

    def patched(self, path, lines, name=None):
        """A copy of `path` with the 0-based lines in `lines` replaced."""
        text = path.read_bytes().split(b"\r\n")
        for index, line in lines.items():
            text[index] = line.encode() if isinstance(line, str) else line
        self.count += 1
        out = self.folder / (name or f"patched{self.count}.asc")
        out.write_bytes(b"\r\n".join(text))
        return out


@pytest.fixture
def exports(tmp_path):
    return Exports(tmp_path)


def convert(*args):
    """quorvel-convert's exit code, standard output (bytes) and standard error (str)."""
    done = subprocess.run([CONVERT, *map(str, args)], capture_output=True)
    return done.returncode, done.stdout, done.stderr.decode()
