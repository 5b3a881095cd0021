"""Arguments a caller should never get through: a path with a NUL byte,
integers beyond any machine word, arrays that do not hold numbers. Each
gets the documented error, and no file is read or written by mistake."""

import numpy
import pytest

import quorvel

NUL_CALLS = {
    "read str": lambda s, d: quorvel.read(str(d / "e1") + "\0.asc"),
    "read bytes": lambda s, d: quorvel.read(bytes(d / "e1") + b"\0.asc"),
    "write_table": lambda s, d: quorvel.write_table(str(d / "out") + "\0.dat", [0.0, 1.0], [2.0, 3.0]),
    "write_matrix csv": lambda s, d: s.write_matrix(str(d / "out") + "\0.csv"),
    "write_matrix glotaran": lambda s, d: s.write_matrix(str(d / "out") + "\0.ascii", format="glotaran"),
}


@pytest.mark.parametrize("call", NUL_CALLS.values(), ids=NUL_CALLS.keys())
def test_path_with_nul_byte_raises_as_open_does(exports, tmp_path, call):
    series = quorvel.read(exports.make(3, 4, name="e1"))
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(ValueError, match="^embedded null byte$"):
        call(series, tmp_path)
    # The name up to the NUL is neither read nor written.
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    with pytest.raises(ValueError, match="^embedded null byte$"):
        open(str(tmp_path / "e1") + "\0.asc")


BIG = [2**63, 2**64, 2**100, -2**63 - 1]
COLUMN_OUT_OF_RANGE = r"^Column {} is out of range: the export has 4 values per record$"

# (call, error, message): every int argument, past long long both ways.
INT_CASES = [
    *[(lambda s, n=n: s.trace(column=n), ValueError, COLUMN_OUT_OF_RANGE.format(n)) for n in BIG],
    *[(lambda s, n=n: s.trace(band=n), ValueError, f"^band must be 0 or more, not {n}$") for n in (-1, -2**70)],
    *[(lambda s, n=n: s.svd(k=n), ValueError, f"^k must be 0 or more, not {n}$") for n in (-1, -2**64)],
    *[(lambda s, n=n: s.svd(columns=(n, None)), ValueError, COLUMN_OUT_OF_RANGE.format(n)) for n in BIG],
    *[(lambda s, n=n: s.svd(columns=(1, n)), ValueError, COLUMN_OUT_OF_RANGE.format(n)) for n in BIG],
    *[(lambda s, n=n: quorvel.global_fit(s, n), ValueError, rf"^components must be 1 \.\.\. 6, not {n}$")
      for n in (0, 7, 2**63, 2**64, -2**63 - 1)],
    *[(lambda s, n=n: quorvel.global_fit(s, 1, columns=(n, None)), ValueError, COLUMN_OUT_OF_RANGE.format(n))
      for n in BIG],
    *[(lambda s, n=n: quorvel.fit([0, 1, 2, 3], [4, 3, 2, 1]).summary_row(column=n), ValueError,
       rf"^column must be 0 \(none\) or a column number, not {n}$") for n in (-1, 2**63, 2**64)],
    (lambda s: s.trace(column=1.0), TypeError, "^column must be an int, not float$"),
    (lambda s: s.trace(column=True), TypeError, "^column must be an int, not bool$"),
    (lambda s: s.trace(band="2"), TypeError, "^band must be an int, not str$"),
    (lambda s: s.svd(k=2.5), TypeError, "^k must be an int, not float$"),
    (lambda s: quorvel.global_fit(s, 1.0), TypeError, "^components must be an int, not float$"),
]


@pytest.mark.parametrize("call, error, message", INT_CASES)
def test_integer_arguments_out_of_range(exports, call, error, message):
    series = quorvel.read(exports.make(6, 4))
    with pytest.raises(error, match=message) as raised:
        call(series)
    assert type(raised.value) is error  # not pybind11's "incompatible function arguments"


def test_huge_band_and_k_mean_all_of_it(exports):
    series = quorvel.read(exports.make(6, 4))
    for huge in (2**31, 2**40, 2**63, 2**100):
        for got, want in zip(series.trace(column=2, band=huge), series.trace(column=2, band=4)):
            numpy.testing.assert_array_equal(got, want)
        svd = series.svd(k=huge)
        assert svd.u.shape == (6, 4)
    # numpy's ints are ints.
    numpy.testing.assert_array_equal(series.trace(column=numpy.int64(3))[1], series.trace(column=3)[1])


NOT_NUMBERS = [
    (numpy.array([1, "a"], dtype=object), "object"),
    (numpy.array([1.0, 2.0], dtype=object), "object"),
    ([1.0, None], "object"),
    (numpy.array(["1", "2"]), "str"),
    (["1", "2"], "str"),
    (numpy.array([1 + 0j, 2 + 0j]), "complex128"),
    ([True, False], "bool"),
    (numpy.array(["2020-01-01", "2020-01-02"], dtype="datetime64[D]"), "datetime64"),
]


@pytest.mark.parametrize("bad, dtype", NOT_NUMBERS)
def test_arrays_not_of_numbers_raise_typeerror(tmp_path, bad, dtype):
    good = numpy.array([0.0, 1.0])
    message = rf"^{{}} must hold ints or floats, not {dtype}"
    with pytest.raises(TypeError, match=message.format("t")):
        quorvel.fit(bad, good)
    with pytest.raises(TypeError, match=message.format("y")):
        quorvel.fit(good, bad)
    with pytest.raises(TypeError, match=message.format("y")):
        quorvel.write_table(tmp_path / "out.dat", good, bad)
    assert list(tmp_path.iterdir()) == []
    made = quorvel.fit([0, 1, 2, 3, 4], [5.0, 3.0, 2.0, 1.5, 1.25])
    with pytest.raises(TypeError, match=message.format("t")):
        made.evaluate(bad)


def test_ints_and_floats_still_fit(tmp_path):
    t = numpy.arange(10)
    y = 3.0 * numpy.exp(-0.5 * t) + 1.0
    for times, values in [(t, y), (list(t), list(y)), (t.astype(numpy.uint16), y.astype(numpy.float32))]:
        assert quorvel.fit(times, values).ok
    assert quorvel.fit(t, y).evaluate(2) == pytest.approx(3.0 * numpy.exp(-1.0) + 1.0)
    quorvel.write_table(tmp_path / "out.dat", t, y)
    assert (tmp_path / "out.dat").read_bytes().startswith(b"time")
