"""quorvel.fit: the core's fit with its summary row's numbers, and its refusals."""

import csv
import io
import subprocess

import numpy
import pytest

import quorvel
from conftest import MAKE_EXPORT, convert

HEADER = ("file,column,label,model,n,from,to,k,k_sigma,tau,tau_sigma,t_half,t_half_sigma,A,A_sigma,"
          "A2,A2_sigma,k2,k2_sigma,c,c_sigma,r2,reduced_chi2,status,band,note").split(",")


def decay(t):
    wobble = 0.002 * numpy.sin(7.3 * t)  # a fixed "noise", so that sigma is not zero
    return 2.0 * numpy.exp(-0.7 * t) + 0.5 * numpy.exp(-0.05 * t) + 0.1 + wobble


def row_of(result, **where):
    return dict(zip(HEADER, next(csv.reader(io.StringIO(result.summary_row(**where))))))


@pytest.mark.parametrize("model, start, stop", [("exp1", 2.0, None), ("exp2", None, None), ("exp1", None, 30.0)])
def test_fit_numbers_are_those_of_the_summary_row(model, start, stop):
    t = numpy.linspace(0.0, 60.0, 400)
    r = quorvel.fit(t, decay(t), model=model, start=start, stop=stop)
    assert r.ok and r.status == "ok" and r.model == model
    row = row_of(r, file="run7.asc", column=412, label="412.5 nm")
    assert (row["file"], row["column"], row["label"], row["model"], row["status"]) == \
        ("run7.asc", "412", "412.5 nm", model, "ok")
    for name, cell in [("k", "k"), ("k_sigma", "k_sigma"), ("tau", "tau"), ("t_half", "t_half"),
                       ("t_half_sigma", "t_half_sigma"), ("a", "A"), ("c", "c"), ("r2", "r2"),
                       ("reduced_chi2", "reduced_chi2"), ("k2", "k2"), ("a2", "A2"),
                       ("start", "from"), ("stop", "to")]:
        value = getattr(r, name)
        assert (value is None) == (cell in ("k2", "A2") and model == "exp1"), name
        assert (row[cell] == "") if value is None else (float(row[cell]) == value), name
    assert int(row["n"]) == r.n == len(r.times) == len(r.residuals)
    assert r.start == (start if start is not None else 0.0)
    window = (t >= r.start) & (t <= r.stop)
    numpy.testing.assert_array_equal(r.times, t[window])
    numpy.testing.assert_allclose(r.residuals, decay(t[window]) - r.evaluate(r.times), atol=1e-12)
    assert r.k_sigma > 0 and r.t_half == pytest.approx(numpy.log(2) / r.k)
    assert 0.9 < r.r2 <= 1.0


def test_fit_not_made_gives_status_and_no_numbers():
    r = quorvel.fit([0.0, 1.0, 2.0], [3.0, 2.0, 1.5])
    assert not r.ok and r.status != "ok"
    assert r.k is None and r.k_sigma is None and r.r2 is None and r.t_half is None
    assert row_of(r)["status"] == r.status and row_of(r)["k"] == ""
    with pytest.raises(ValueError):
        r.evaluate(1.0)


@pytest.mark.parametrize("t, y, model", [
    ([0.0, 1.0], [1.0], "exp1"),
    ([0.0, float("nan")], [1.0, 2.0], "exp1"),
    ([0.0, 1.0], [1.0, 2.0], "exp3"),
])
def test_fit_bad_arguments_raise_valueerror(t, y, model):
    with pytest.raises(ValueError):
        quorvel.fit(t, y, model=model)


def test_fit_of_a_read_trace(exports):
    s = quorvel.read(exports.make(30, 20, seed=3))
    r = quorvel.fit(*s.trace())
    assert r.n <= 30 and r.status


@pytest.mark.parametrize("model, column, band", [("exp1", None, 0), ("exp2", None, 0), ("exp1", 40, 0),
                                                 ("exp1", 40, 3)])
def test_fit_gives_the_batch_commands_summary_row(tmp_path, model, column, band):
    path = tmp_path / "kinetic.asc"
    subprocess.run([MAKE_EXPORT, "--kinetics", "--records", "60", "--values", "80", "--seed", "5",
                    "-o", str(path)], check=True)
    summary = tmp_path / "summary.csv"
    chosen = ([] if column is None else ["--column", column]) + ([] if band == 0 else ["--band", band])
    code, _, err = convert("--fit", model, "--summary", summary, *chosen, "-o", tmp_path / "table.dat", path)
    assert code == 0, err
    batch_row = summary.read_text().splitlines(keepends=True)[1]

    s = quorvel.read(path)
    shown = s.peak_column if column is None else column
    r = s.fit(column=column, band=band, model=model)
    where = dict(file=str(path), column=shown, label=s.labels[shown - 1], band=band)
    assert r.summary_row(**where) == batch_row
    assert batch_row.rstrip("\n").split(",")[-2:] == [str(band), r.note]
    # The fit of the bare trace has the same numbers; only the notes that take the series may differ.
    bare = quorvel.fit(*s.trace(column=column, band=band), model=model)
    assert bare.summary_row(**where).split(",")[:-1] == batch_row.split(",")[:-1]
    assert r.note.startswith(bare.note)


@pytest.mark.parametrize("rates, said", [("2,0.5", True), ("2,2", False)])
def test_series_fit_says_when_the_rate_changes_across_the_neighbouring_columns(tmp_path, rates, said):
    # At 490 nm (column 61) a rising band's edge lies under the decaying band: at low noise exp1's k
    # there is several sigma high, and the rates beside it differ. With one rate everywhere, not.
    path = tmp_path / "kinetic.asc"
    subprocess.run([MAKE_EXPORT, "--kinetics", "--noise", "0.0005", "--rates", rates, "--seed", "4",
                    "-o", str(path)], check=True)
    s = quorvel.read(path)
    r = s.fit(column=61)
    assert r.ok
    note = "k changes across the neighbouring columns: an overlapping band biases it; try a global fit"
    assert (note in r.note) == said, r.note
    assert note not in quorvel.fit(*s.trace(column=61)).note
    with pytest.raises(ValueError):
        s.fit(column=0)
    with pytest.raises(ValueError):
        s.fit(model="exp3")


def test_summary_row_band_cell():
    t = numpy.linspace(0.0, 60.0, 400)
    r = quorvel.fit(t, decay(t))
    assert row_of(r, column=7)["band"] == "0"
    assert row_of(r, column=7, band=2)["band"] == "2"
    with pytest.raises(ValueError):
        r.summary_row(column=7, band=-1)


def test_notes_window_reason_and_the_refusal():
    # A rise after a pre-trigger baseline: the window starts where the trace
    # leaves it, and says so.
    t = numpy.linspace(0.0, 10.0, 201)
    rise = numpy.where(t <= 2.0, 0.0, 1.0 - numpy.exp(-(t - 2.0)))
    rise = rise + 0.01 * numpy.sin(37.0 * t)  # a fixed "noise"
    r = quorvel.fit(t, rise)
    assert r.ok and 2.0 < r.start < 2.3
    assert r.window_reason == "from: end of the baseline at %g" % r.start
    assert r.note == r.window_reason
    assert row_of(r)["note"] == r.note
    assert quorvel.fit(t, rise, start=2.5).window_reason is None
    # One exponential on a rise-then-decay: ok, with the residual test's note.
    t = numpy.linspace(0.0, 12.0, 240)
    r = quorvel.fit(t, 2.0 * (numpy.exp(-0.5 * t) - numpy.exp(-2.0 * t)) + 0.005 * numpy.sin(37.0 * t))
    assert r.ok and r.status == "ok"
    assert "the residuals are not random: try a double exponential or another window" in r.note
    # A decay over by its second point is refused.
    t = numpy.arange(8.0)
    r = quorvel.fit(t, numpy.exp(-6.0 * t) + 0.1 + 0.01 * numpy.sin(37.0 * t))
    assert not r.ok and r.note == ""
    assert r.status == "k is not determined: the trace reaches its end value by the second point"


def test_summary_text_keeps_its_point_under_a_german_locale(tmp_path):
    # A Python user who sets a German locale switches printf to '2,5' for
    # the whole process: the rows must stay what quorvel-convert writes.
    import locale
    t = numpy.linspace(0.0, 10.0, 201)
    rise = numpy.where(t <= 2.0, 0.0, 1.0 - numpy.exp(-(t - 2.0))) + 0.01 * numpy.sin(37.0 * t)
    path = tmp_path / "kinetics.asc"
    subprocess.run([MAKE_EXPORT, "--kinetics", "--records", "40", "--values", "12", "-o", str(path)], check=True)

    def texts():
        r = quorvel.fit(t, rise)
        g = quorvel.global_fit(quorvel.read(path), 2, offset=True)
        return [r.summary_row(file="run7.asc", column=3, label="412.5 nm"), r.note, r.window_reason,
                g.summary_rows("kinetics.asc")]

    saved = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, "C")
        plain = texts()
        try:
            locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
        except locale.Error:
            # scripts/test.sh makes it; as root this makes it too.
            subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", "de_DE.UTF-8"], check=False)
            locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
        assert locale.localeconv()["decimal_point"] == ","
        german = texts()
    finally:
        locale.setlocale(locale.LC_ALL, saved)
    assert german == plain
    assert "from: end of the baseline at 2." in plain[1]
