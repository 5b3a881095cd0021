"""write_table's all-or-nothing file and to_xarray's dataset."""

import subprocess
import sys

import numpy
import pytest

import quorvel
from conftest import CONVERT, value_line


@pytest.mark.parametrize("t, y, separator", [
    ([0.5, 1.0], [9.0], ","),
    ([0.5, float("nan")], [9.0, 7.0], ","),
    ([0.5, 1.0], [9.0, float("inf")], ","),
    ([[0.5, 1.0]], [[9.0, 7.0]], ","),
    ([0.5, 1.0], [9.0, 7.0], ";"),
], ids=["lengths", "nan", "inf", "2-D", "separator"])
def test_write_table_refuses_and_keeps_the_old_file(tmp_path, t, y, separator):
    table = tmp_path / "run.dat"
    table.write_bytes(b"old")
    with pytest.raises(ValueError):
        quorvel.write_table(table, t, y, decimal_separator=separator)
    assert table.read_bytes() == b"old"
    assert [p.name for p in tmp_path.iterdir()] == ["run.dat"]


def test_write_table_bytes_and_failure(tmp_path):
    table = tmp_path / "run.dat"
    quorvel.write_table(str(table), [0.5, 1, 1e15, 1e-5], numpy.array([9, 7, -2, 0], dtype=numpy.int64))
    assert table.read_bytes() == (b"time         lambda\r\n0,5    9\r\n1    7\r\n"
                                  b"1E15    -2\r\n1E-5    0\r\n")
    with pytest.raises(FileNotFoundError):
        quorvel.write_table(tmp_path / "no" / "run.dat", [1.0], [2.0])
    assert not (tmp_path / "no").exists()


def labelled_series(exports, labels):
    values = len(labels)
    path = exports.patched(exports.make(5, values, seed=4),
                           {value_line(values, 1, c): f"{c}# {label}" for c, label in enumerate(labels, 1)})
    return quorvel.read(path)


@pytest.mark.parametrize("labels, spectral", [
    (["400.5 nm", "401 nm", "402.5 nm"], [400.5, 401.0, 402.5]),
    (["ch 1", "ch 2", "ch 3"], [1.0, 2.0, 3.0]),
], ids=["wavelengths", "column numbers"])
def test_to_xarray_dims_and_values(exports, labels, spectral):
    s = labelled_series(exports, labels)
    ds = s.to_xarray()
    assert ds["data"].dims == ("time", "spectral")
    numpy.testing.assert_array_equal(ds["data"].values, s.values)
    numpy.testing.assert_array_equal(ds["time"].values, s.times)
    numpy.testing.assert_array_equal(ds["spectral"].values, spectral)
    assert list(ds["label"].values) == labels
    if s.wavelengths is None:
        assert spectral == [1.0, 2.0, 3.0]
    else:
        numpy.testing.assert_array_equal(s.wavelengths, spectral)
    ds["data"][0, 0] = -1.0  # the dataset is the caller's own
    assert s.values[0, 0] != -1.0


def test_to_xarray_without_xarray_says_what_to_install(exports, monkeypatch):
    s = quorvel.read(exports.make(2, 2))
    monkeypatch.setitem(sys.modules, "xarray", None)
    with pytest.raises(ImportError, match="python3-xarray"):
        s.to_xarray()


@pytest.mark.parametrize("format, name", [("csv", "run.csv"), ("glotaran", "run.ascii")])
def test_write_matrix_is_the_commands_and_reads_back(exports, tmp_path, format, name):
    export = exports.make(6, 4, seed=3)
    series = quorvel.read(export)
    written = tmp_path / name
    series.write_matrix(written, format=format)
    command = subprocess.run([CONVERT, "--matrix", "--matrix-format", format, str(export)],
                             capture_output=True, check=True, env={"LC_ALL": "C"})
    assert written.read_bytes() == command.stdout
    again = quorvel.read(str(written))
    numpy.testing.assert_array_equal(again.times, series.times)
    numpy.testing.assert_array_equal(again.values, series.values)
    assert again.peak_column == series.peak_column
    assert numpy.array_equal(again.trace()[1], series.trace()[1])


def test_write_matrix_refuses_and_keeps_the_old_file(exports, tmp_path):
    series = quorvel.read(exports.make(3, 2, seed=1))
    folder = tmp_path / "out"
    folder.mkdir()
    kept = folder / "run.csv"
    kept.write_bytes(b"old")
    with pytest.raises(ValueError):
        series.write_matrix(kept, format="xlsx")
    with pytest.raises(FileNotFoundError):
        series.write_matrix(folder / "no" / "run.csv")
    assert kept.read_bytes() == b"old"
    assert [p.name for p in folder.iterdir()] == ["run.csv"]
