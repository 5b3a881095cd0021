"""quorvel.read against the batch command on generated exports: the same
numbers, the same table bytes, the same errors at the same lines."""

import concurrent.futures
import errno
import gc
import subprocess

import numpy
import pytest

import quorvel
from conftest import MAKE_EXPORT, convert, time_line, value_line


@pytest.mark.parametrize("records, values, seed, separator", [
    (40, 30, 7, ","),
    (1, 1, 2, "."),
    (25, 120, 3, ","),
])
def test_table_equals_batch_command(exports, tmp_path, records, values, seed, separator):
    path = exports.make(records, values, seed)
    s = quorvel.read(path, decimal_separator=separator)
    assert s.times.shape == (records,)
    assert s.values.shape == (records, values)
    assert len(s.labels) == values

    t, y = s.trace()
    numpy.testing.assert_array_equal(t, s.times)
    numpy.testing.assert_array_equal(y, s.values[:, s.peak_column - 1])
    assert s.values.max() == s.values[:, s.peak_column - 1].max()

    table = tmp_path / "run.dat"
    quorvel.write_table(table, t, y, decimal_separator=separator)
    code, out, err = convert("--decimal-separator", separator, path)
    assert (code, err) == (0, "")
    assert table.read_bytes() == out


def test_no_records_gives_empty_arrays(exports, tmp_path):
    path = exports.patched(exports.make(1, 3), {5: "1 ; records"})
    s = quorvel.read(path)
    assert s.times.shape == (0,) and s.values.shape == (0, 3)
    assert s.peak_column == 0
    t, y = s.trace()
    assert t.shape == y.shape == (0,)
    quorvel.write_table(tmp_path / "empty.dat", t, y)
    assert (tmp_path / "empty.dat").read_bytes() == convert(path)[1] == b"time         lambda\r\n"


V = 3  # values per record in the error cases: 2 records of 3


@pytest.mark.parametrize("lines, line, column", [
    ({5: "x ; records"}, 6, 1),
    ({26: "3.5 ; values"}, 27, 1),
    ({time_line(V, 2): "1,x ; time [s]"}, time_line(V, 2) + 1, 1),
    ({value_line(V, 1, 2): "9.5.1# ch 0002 AU"}, value_line(V, 1, 2) + 1, 1),
    ({value_line(V, 2, 3): "1e99999# ch 0003 AU"}, value_line(V, 2, 3) + 1, 1),
    ({5: "40 ; records"}, time_line(V, 3) + 1, None),  # past the text's end
], ids=["record count", "value count", "time", "value", "overflow", "missing line"])
def test_errors_equal_batch_command(exports, lines, line, column):
    path = exports.patched(exports.make(2, V), lines)
    with pytest.raises(quorvel.ExportError) as raised:
        quorvel.read(str(path))
    error = raised.value
    code, out, err = convert(path)
    assert (code, out) == (1, b"")
    assert str(error) == err.splitlines()[0]
    assert isinstance(error, ValueError)
    assert (error.path, error.line, error.column) == (str(path), line, column)
    assert str(error).startswith(f"{path}:{line}: ")


def test_column_counts_characters(exports):
    # "µ" is two bytes in UTF-8 and one character.
    path = exports.patched(exports.make(2, V), {5: "µ ; records"})
    with pytest.raises(quorvel.ExportError) as raised:
        quorvel.read(path)
    assert (raised.value.line, raised.value.column) == (6, 1)
    path = exports.patched(exports.make(2, V), {value_line(V, 1, 1): "1x# µ"})
    with pytest.raises(quorvel.ExportError) as raised:
        quorvel.read(path)
    assert raised.value.line == value_line(V, 1, 1) + 1


@pytest.mark.parametrize("make, kind, number", [
    (lambda folder: folder / "missing.asc", FileNotFoundError, errno.ENOENT),
    (lambda folder: folder, IsADirectoryError, errno.EISDIR),
])
def test_unreadable_file_raises_oserror(tmp_path, make, kind, number):
    path = make(tmp_path)
    with pytest.raises(kind) as raised:
        quorvel.read(path)
    assert raised.value.errno == number
    assert raised.value.strerror == __import__("os").strerror(number)
    assert raised.value.filename == str(path)


def test_bad_arguments_raise_valueerror(exports):
    path = exports.make(3, 4)
    for separator in ["", ",,", "+", "a"]:
        with pytest.raises(ValueError, match="decimal_separator"):
            quorvel.read(path, decimal_separator=separator)
    s = quorvel.read(path)
    for column, band in [(0, 0), (5, 0), (1, -1)]:
        with pytest.raises(ValueError):
            s.trace(column=column, band=band)


@pytest.mark.parametrize("encoding", ["cp1252", "utf-16-le", "utf-16-be"])
def test_other_encodings_read_as_utf8(exports, tmp_path, encoding):
    base = exports.make(4, V, seed=5)
    labelled = exports.patched(base, {value_line(V, 1, c): f"{c}.5# ch {c} µAU" for c in range(1, V + 1)})
    text = labelled.read_bytes().decode("utf-8")
    bom = {"cp1252": b"", "utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}[encoding]
    other = tmp_path / f"{encoding}.asc"
    other.write_bytes(bom + text.encode(encoding))

    expected = quorvel.read(labelled, decimal_separator=",")
    s = quorvel.read(other, decimal_separator=",")
    assert s.labels == expected.labels == [f"ch {c} µAU" for c in range(1, V + 1)]
    numpy.testing.assert_array_equal(s.times, expected.times)
    numpy.testing.assert_array_equal(s.values, expected.values)
    quorvel.write_table(tmp_path / "out.dat", *s.trace(), decimal_separator=",")
    assert (tmp_path / "out.dat").read_bytes() == convert("--decimal-separator", ",", other)[1]


def test_arrays_outlive_the_series(exports):
    path = exports.make(20, 50, seed=9)
    kept = quorvel.read(path)
    times, values = kept.times.copy(), kept.values.copy()

    s = quorvel.read(path)
    view_times, view_values, wavelengths = s.times, s.values[3:, 2:], s.labels
    t, y = s.trace()
    del s
    gc.collect()
    garbage = [numpy.full(50 * 50, 7.0) for _ in range(100)]  # reuse what was freed
    numpy.testing.assert_array_equal(view_times, times)
    numpy.testing.assert_array_equal(view_values, values[3:, 2:])
    numpy.testing.assert_array_equal(y, values[:, kept.peak_column - 1])
    assert not view_values.flags.writeable, "the series' own arrays are read-only"
    t[0] = -1.0  # a trace is the caller's own
    assert kept.times[0] == times[0]
    del garbage


def test_threads_read_the_same_as_one_thread(exports):
    paths = [exports.make(3, 4, seed=i) for i in range(200)]

    def arrays(path):
        s = quorvel.read(path, ",")
        return s.times, s.values, s.peak_column

    one = [arrays(p) for p in paths]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        two = list(pool.map(arrays, paths))
    for (t1, v1, p1), (t2, v2, p2) in zip(one, two):
        numpy.testing.assert_array_equal(t1, t2)
        numpy.testing.assert_array_equal(v1, v2)
        assert p1 == p2


@pytest.mark.parametrize("column, band", [(1, 0), (7, 0), (12, 0), (1, 2), (6, 3), (12, 30)])
def test_trace_at_column_and_band(exports, tmp_path, column, band):
    path = exports.make(15, 12, seed=11)
    s = quorvel.read(path)
    t, y = s.trace(column=column, band=band)
    numpy.testing.assert_array_equal(t, s.times)
    quorvel.write_table(tmp_path / "run.dat", t, y)
    code, out, err = convert("--decimal-separator", ",", "--column", column, "--band", band, path)
    assert (code, err) == (0, "")
    assert (tmp_path / "run.dat").read_bytes() == out
    # The band's mean as the core takes it: the columns added in order in
    # the extended format, divided once.
    first, last = max(column - band, 1), min(column + band, 12)
    total = numpy.zeros(len(t), dtype=numpy.longdouble)
    for c in range(first, last + 1):
        total += s.values[:, c - 1].astype(numpy.longdouble)
    numpy.testing.assert_array_equal(y, (total / (last - first + 1)).astype(numpy.float64))


@pytest.mark.parametrize("text, times, values, labels", [
    (b"time,400 nm,500 nm\r\n0.5,1,2\r\n1,3,4\r\n", [0.5, 1], [[1, 2], [3, 4]], ["400 nm", "500 nm"]),
    (b"t;400,5\n0,25;1,5\n", [0.25], [[1.5]], ["400,5"]),
    (b"x\ny\nTime explicit\nIntervalnr 2\n0 1\n400 1 2\n500 3 4\n", [0, 1], [[1, 3], [2, 4]], ["400", "500"]),
], ids=["csv", "semicolon", "ascii-time-explicit"])
def test_read_matrix_layouts(tmp_path, text, times, values, labels):
    path = tmp_path / "m.txt"
    path.write_bytes(text)
    series = quorvel.read(path)
    numpy.testing.assert_array_equal(series.times, times)
    numpy.testing.assert_array_equal(series.values, values)
    assert series.labels == labels


def test_read_bad_matrix_raises_its_located_error(tmp_path):
    path = tmp_path / "run.csv"
    path.write_bytes(b"time,1,2\n0,1,2\n1,1\n")
    with pytest.raises(quorvel.ExportError) as raised:
        quorvel.read(path)
    assert str(raised.value) == f"{path}:3: Line 3 has 1 value; the first line names 2 columns"
    assert raised.value.line == 3


@pytest.mark.parametrize("text, message, line", [
    (b"time;400;500\n0;\"1\"999;2\n", "Line 2, column 6: text after the closing quote of a quoted cell", 2),
    (b"time,\"400\"nm\n0,1\n", "Line 1, column 11: text after the closing quote of a quoted cell", 1),
], ids=["row", "header"])
def test_read_refuses_text_after_a_closing_quote(tmp_path, text, message, line):
    path = tmp_path / "quoted.csv"
    path.write_bytes(text)
    with pytest.raises(quorvel.ExportError) as raised:
        quorvel.read(path)
    assert str(raised.value) == f"{path}:{line}: {message}"
    assert raised.value.line == line


@pytest.mark.parametrize("spike", [True, False])
def test_peak_spike_names_the_spike_and_the_largest_band(tmp_path, spike):
    path = tmp_path / "kinetics.asc"
    subprocess.run([MAKE_EXPORT, "--kinetics", "--records", "50", "--values", "100"] + (["--spike"] if spike else [])
                   + ["-o", str(path)], check=True)
    s = quorvel.read(path)
    found = s.peak_spike()
    if not spike:
        assert found is None
        return
    # The generator puts its spike at 45 % of the columns, in records 1 to 3.
    assert s.peak_column == found["column"] == 45
    assert found["channels"] == (45, 45) and found["record"] == 1 and 2 <= found["records"] <= 3
    assert found["band_offered"]
    # The largest band: the rising one at 580 nm (0.7 at the end), as the decaying one at 490 nm
    # has fallen to exp(-2 * 0.2) = 0.67 by the first record.
    assert abs(found["band_wavelength"] - 580) < 5
    assert found["band_wavelength"] == s.wavelengths[found["band_column"] - 1]
    head, at = found["note"].split(" at ")
    assert head == "The peak column 45 is a spike in one channel; the largest band peaks"
    assert at.endswith(" nm") and float(at[:-3]) == found["band_wavelength"]
    # The table stays the peak column's.
    numpy.testing.assert_array_equal(s.trace()[1], s.values[:, 44])
