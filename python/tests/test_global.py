"""Series.svd and quorvel.global_fit: their results against NumPy, the
summary's rows and the dataset against the result, the refusals, and the
global fit held against an independent implementation of the same model
(varpro_reference.py)."""

import concurrent.futures
import csv
import gc
import io
import subprocess
import sys
from dataclasses import dataclass
from typing import Optional, Tuple

import numpy
import pytest
import scipy  # noqa: F401  the reference needs SciPy: without it this file fails, it is not skipped

import quorvel
import varpro_reference as reference
from conftest import MAKE_EXPORT, time_line, value_line

HEADER = ("file,model,component,k,k_sigma,tau,tau_sigma,fixed,irf_mu,irf_mu_sigma,irf_sigma,irf_sigma_sigma,"
          "n_records,n_columns,chi2,rmse,status,note").split(",")


def write_series(exports, times, values, wavelengths):
    """An export holding exactly these times and values (records x columns),
    its labels the wavelengths in nm."""
    records, columns = values.shape
    lines = {time_line(columns, j): f"{float(times[j - 1])!r} ; time [s]" for j in range(1, records + 1)}
    for j in range(1, records + 1):
        for c in range(1, columns + 1):
            lines[value_line(columns, j, c)] = f"{float(values[j - 1, c - 1])!r}# {wavelengths[c - 1]:g} nm"
    return exports.patched(exports.make(records, columns), lines)


def kinetics(tmp_path, records=40, values=30, seed=2, noise=None, name="kinetics.asc", edge_noise=None):
    """quorvel-make-export --kinetics: bands decaying at 2 and rising at 0.5 per s."""
    path = tmp_path / name
    extra = [] if noise is None else ["--noise", str(noise)]
    extra += [] if edge_noise is None else ["--edge-noise", str(edge_noise)]
    subprocess.run([MAKE_EXPORT, "--kinetics", "--records", str(records), "--values", str(values),
                    "--seed", str(seed), *extra, "-o", str(path)], check=True)
    return quorvel.read(path)


def in_range(series, time_range=None, columns=None):
    """The part of the series' values an analysis of that range works on."""
    low, high = time_range or (None, None)
    first, last = columns or (None, None)
    keep = numpy.ones(len(series.times), dtype=bool)
    if low is not None:
        keep &= series.times >= low
    if high is not None:
        keep &= series.times <= high
    first, last = (first or 1), (last or series.values.shape[1])
    return series.times[keep], series.values[keep, first - 1:last], (first, last)


# ---------------------------------------------------------------- SVD

@pytest.mark.parametrize("time_range, columns", [
    (None, None),
    ((2.0, 8.0), None),
    (None, (3, 10)),
    ((None, 5.0), (12, None)),
])
def test_svd_is_numpys_over_the_range(tmp_path, time_range, columns):
    s = kinetics(tmp_path)
    times, data, (first, last) = in_range(s, time_range, columns)
    d = s.svd(3, time_range=time_range, columns=columns)
    numpy.testing.assert_array_equal(d.times, times)
    assert d.columns == (first, last)
    u_np, s_np, vt_np = numpy.linalg.svd(data, full_matrices=False)
    numpy.testing.assert_allclose(d.s, s_np, rtol=1e-10, atol=1e-12 * s_np[0])
    assert d.u.shape == (len(times), 3) and d.v.shape == (last - first + 1, 3)
    for i in range(3):
        u, v = d.u[:, i], d.v[:, i]
        # NumPy's vectors, with the sign that makes u's largest element
        # positive (the first of equal ones), v taking the same.
        assert u[numpy.argmax(numpy.abs(u))] > 0
        sign = numpy.sign(u_np[:, i] @ u)
        numpy.testing.assert_allclose(u, sign * u_np[:, i], atol=1e-9)
        numpy.testing.assert_allclose(v, sign * vt_np[i], atol=1e-9)
    full = s.svd(min(data.shape), time_range=time_range, columns=columns)
    numpy.testing.assert_allclose(full.u @ numpy.diag(full.s) @ full.v.T, data, atol=1e-12 * numpy.abs(data).max())


def test_svd_vectors_clipped_and_arrays_kept(tmp_path):
    s = kinetics(tmp_path, records=12, values=30)
    assert s.svd(0).u.shape == (12, 0) and s.svd(0).v.shape == (30, 0) and len(s.svd(0).s) == 12
    d = s.svd(100)
    assert d.u.shape == (12, 12) and d.v.shape == (30, 12) and len(d.s) == 12
    assert s.svd().u.shape == (12, 10)
    u = d.u.copy()
    view = d.u
    del d, s
    gc.collect()
    garbage = [numpy.full(12 * 12, 7.0) for _ in range(100)]  # reuse what was freed
    numpy.testing.assert_array_equal(view, u)
    assert not view.flags.writeable
    del garbage


# Arguments both analyses share, and what each refuses with.
RANGE_ERRORS = [
    (dict(time_range=(5.0, 1.0)), ValueError),
    (dict(time_range=(float("nan"), 1.0)), ValueError),
    (dict(time_range=(1.0, 2.0, 3.0)), ValueError),
    (dict(time_range="ab"), TypeError),
    (dict(time_range=("a", 2.0)), TypeError),
    (dict(time_range=5.0), TypeError),
    (dict(columns=(0, 5)), ValueError),
    (dict(columns=(5, 31)), ValueError),
    (dict(columns=(8, 5)), ValueError),
    (dict(columns=(2 ** 70, None)), ValueError),
    (dict(columns=(2.5, 4)), TypeError),
    (dict(columns=(True, 4)), TypeError),
    (dict(columns=(4,)), ValueError),
]


@pytest.mark.parametrize("arguments, error", RANGE_ERRORS + [
    (dict(k=-1), ValueError),
    (dict(time_range=(100.0, 200.0)), ValueError),  # the core's status: no record in the range
])
def test_svd_bad_arguments(tmp_path, arguments, error):
    s = kinetics(tmp_path, records=20, values=30)
    with pytest.raises(error):
        s.svd(**arguments)


# ---------------------------------------------------------------- global fit

@pytest.mark.parametrize("model", ["parallel", "sequential"])
def test_global_fit_of_a_noise_free_series(tmp_path, model):
    # Two bands at rates 2 and 0.5 (one rising: an offset minus a decay) and
    # a small band recovering at 2: two decays and an offset hold it exactly.
    s = kinetics(tmp_path, records=60, values=40, noise=0)
    r = quorvel.global_fit(s, 2, model=model, offset=True)
    assert r.ok and r.status == "ok" and r.model == model
    numpy.testing.assert_allclose(r.rates, [2.0, 0.5], rtol=1e-6)
    numpy.testing.assert_allclose(r.taus, 1 / r.rates, rtol=1e-15)
    assert r.components == ["1", "2", "offset"] and r.fixed == [False, False] and r.irf is None
    assert r.spectra.shape == (3, 40) and r.fitted.shape == r.residuals.shape == (60, 40)
    assert (r.n_records, r.n_columns, r.n_points) == (60, 40, 2400) and r.columns == (1, 40)
    numpy.testing.assert_array_equal(r.times, s.times)
    assert r.t0 == s.times[0] and r.iterations > 0
    numpy.testing.assert_allclose(r.fitted, s.values, atol=1e-6 * numpy.abs(s.values).max())
    for array in (r.spectra, r.fitted, r.residuals, r.times):
        assert not array.flags.writeable


def test_global_fit_numbers_hang_together(tmp_path):
    s = kinetics(tmp_path, records=50, values=30, noise=0.01)
    r = quorvel.global_fit(s, 2, offset=True, time_range=(1.0, None), columns=(5, 25))
    times, data, _ = in_range(s, (1.0, None), (5, 25))
    assert r.ok
    numpy.testing.assert_array_equal(r.times, times)
    assert r.columns == (5, 25) and r.t0 == times[0]
    numpy.testing.assert_allclose(r.fitted + r.residuals, data, rtol=0, atol=1e-14 * numpy.abs(data).max())
    assert r.chi2 == pytest.approx(float(numpy.sum(r.residuals ** 2)), rel=1e-12)
    assert r.rmse == pytest.approx(numpy.sqrt(r.chi2 / r.n_points), rel=1e-15)
    assert (r.rate_sigmas > 0).all()
    numpy.testing.assert_allclose(r.tau_sigmas, r.rate_sigmas / r.rates ** 2, rtol=1e-12)


def rows_of(text):
    rows = list(csv.reader(io.StringIO(text)))
    assert all(len(row) == len(HEADER) for row in rows) and text.endswith("\n")
    return [dict(zip(HEADER, row)) for row in rows]


def number(cell):
    return None if cell == "" else float(cell)


@pytest.mark.parametrize("name", ["two rates", "a held rate", "IRF", "three rates, offset, sequential"])
def test_summary_rows_are_the_results_numbers(exports, name):
    case = CASES[name]
    s = series_of(case, exports)
    r = fit_case(case, s)
    assert r.ok, r.status
    rows = rows_of(r.summary_rows())
    assert [row["component"] for row in rows] == r.components
    decays = [row for row in rows if row["component"] != "offset"]
    for attribute, cell in [("rates", "k"), ("rate_sigmas", "k_sigma"), ("taus", "tau"), ("tau_sigmas", "tau_sigma")]:
        assert [number(row[cell]) for row in decays] == list(getattr(r, attribute)), attribute
    assert [row["fixed"] for row in decays] == ["yes" if held else "no" for held in r.fixed]
    assert [k for k, held in zip(r.rates, r.fixed) if held] == list(case.fixed_rates)
    for row in rows:
        assert (row["file"], row["model"], row["status"]) == (str(s.path), case.model, "ok")
        assert (int(row["n_records"]), int(row["n_columns"])) == (r.n_records, r.n_columns)
        assert (number(row["chi2"]), number(row["rmse"])) == (r.chi2, r.rmse)
        irf_cells = tuple(number(row[c]) for c in ("irf_mu", "irf_mu_sigma", "irf_sigma", "irf_sigma_sigma"))
        assert irf_cells == (r.irf if case.irf else (None,) * 4)
        if row["component"] == "offset":
            assert row["k"] == row["tau"] == row["fixed"] == ""
    assert rows_of(r.summary_rows(file="other.asc"))[0]["file"] == "other.asc"


def test_notes_say_what_the_data_cannot_hold(tmp_path):
    # Three bands' rates (2, 0.5, 0.1) fitted with two: "ok", but with a note
    # that a component may be missing, as the summary's note cell has it.
    path = tmp_path / "three.asc"
    subprocess.run([MAKE_EXPORT, "--kinetics", "--records", "40", "--values", "6", "--rates", "2,0.5,0.1",
                    "-o", str(path)], check=True)
    r = quorvel.global_fit(quorvel.read(path), 2, offset=True)
    assert r.ok and any("a component may be missing" in note for note in r.notes)
    assert {row["note"] for row in rows_of(r.summary_rows())} == {"; ".join(r.notes)}
    # The right model carries none; a fit not made has none either.
    assert quorvel.global_fit(kinetics(tmp_path, records=60, values=40), 2, offset=True).notes == []
    assert quorvel.global_fit(kinetics(tmp_path, records=4, values=10), 3).notes == []


@pytest.mark.parametrize("records, arguments, status", [
    (4, dict(components=3), "3 components need at least"),
    (30, dict(components=1, time_range=(100.0, 200.0)), "The time range holds no record"),
])
def test_fit_not_made_gives_status_and_no_numbers(tmp_path, records, arguments, status):
    s = kinetics(tmp_path, records=records, values=10)
    r = quorvel.global_fit(s, **arguments)
    assert not r.ok and r.status != "ok" and r.status.startswith(status)
    for name in ("rates", "rate_sigmas", "taus", "tau_sigmas", "fixed", "components", "irf", "spectra", "fitted",
                 "residuals", "times", "columns", "chi2", "rmse", "n_points", "iterations", "t0"):
        assert getattr(r, name) is None, name
    assert rows_of(r.summary_rows()) == [dict({c: "" for c in HEADER}, file=str(s.path), model="parallel",
                                              status=r.status)]
    with pytest.raises(ValueError, match="not made"):
        r.to_xarray()


@pytest.mark.parametrize("arguments, error", RANGE_ERRORS + [
    (dict(components=0), ValueError),
    (dict(components=7), ValueError),
    (dict(components=2.0), TypeError),
    (dict(model="exp1"), ValueError),
    (dict(irf=(0.1,)), ValueError),
    (dict(irf=(0.1, 0.0)), ValueError),
    (dict(irf=(0.1, float("inf"))), ValueError),
    (dict(irf="ab"), TypeError),
    (dict(irf=0.1), TypeError),
    (dict(fix_irf=True), ValueError),
    (dict(fixed_rates=0.5), TypeError),
    (dict(fixed_rates=[0.5, -1.0]), ValueError),
    (dict(fixed_rates=[float("nan")]), ValueError),
    (dict(fixed_rates=["a"]), TypeError),
])
def test_global_fit_bad_arguments(tmp_path, arguments, error):
    s = kinetics(tmp_path, records=20, values=30)
    arguments = dict(dict(components=1), **arguments)
    with pytest.raises(error):
        quorvel.global_fit(s, **arguments)


def test_global_fit_takes_a_series():
    with pytest.raises(TypeError):
        quorvel.global_fit(numpy.ones((5, 5)), 1)


def test_to_xarray_holds_the_fit(exports):
    case = CASES["IRF"]
    s = series_of(case, exports)
    r = quorvel.global_fit(s, 2, offset=True, irf=case.irf_start, columns=(4, 15))
    assert r.ok, r.status
    ds = r.to_xarray()
    assert ds["data"].dims == ds["fitted"].dims == ds["residuals"].dims == ("time", "spectral")
    assert ds["spectra"].dims == ("component", "spectral") and ds["k"].dims == ("rate",)
    times, data, _ = in_range(s, None, (4, 15))
    numpy.testing.assert_array_equal(ds["data"].values, data)
    numpy.testing.assert_array_equal(ds["time"].values, times)
    numpy.testing.assert_array_equal(ds["spectral"].values, s.wavelengths[3:15])
    numpy.testing.assert_array_equal(ds["column"].values, numpy.arange(4, 16))
    assert list(ds["label"].values) == s.labels[3:15]
    assert list(ds["component"].values) == ["1", "2", "offset"] and list(ds["rate"].values) == ["1", "2"]
    for name, values in [("fitted", r.fitted), ("residuals", r.residuals), ("spectra", r.spectra),
                         ("k", r.rates), ("k_sigma", r.rate_sigmas), ("tau", r.taus), ("tau_sigma", r.tau_sigmas)]:
        numpy.testing.assert_array_equal(ds[name].values, values, err_msg=name)
    assert list(ds["fixed"].values) == r.fixed
    assert r.t0 is None and "t0" not in ds.attrs
    assert ds.attrs["model"] == "parallel" and ds.attrs["chi2"] == r.chi2 and ds.attrs["rmse"] == r.rmse
    assert (ds.attrs["irf_mu"], ds.attrs["irf_mu_sigma"], ds.attrs["irf_sigma"], ds.attrs["irf_sigma_sigma"]) == r.irf
    assert ds["time"].attrs.get("units") == "s" and ds["k"].attrs.get("units") == "1/s"
    ds["fitted"][0, 0] = -1.0  # the dataset is the caller's own
    assert r.fitted[0, 0] != -1.0


def test_to_xarray_without_xarray_says_what_to_install(tmp_path, monkeypatch):
    r = quorvel.global_fit(kinetics(tmp_path, records=20, values=10), 1, offset=True)
    assert r.ok, r.status
    monkeypatch.setitem(sys.modules, "xarray", None)
    with pytest.raises(ImportError, match="python3-xarray"):
        r.to_xarray()


def test_threads_fit_the_same_as_one_thread(tmp_path):
    series = [kinetics(tmp_path, records=30, values=20, seed=i, noise=0.01, name=f"k{i}.asc") for i in range(6)]

    def fit(s):
        r = quorvel.global_fit(s, 2, offset=True)
        return r.summary_rows(), r.spectra.copy()

    one = [fit(s) for s in series]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        two = list(pool.map(fit, series))
    for (rows1, spectra1), (rows2, spectra2) in zip(one, two):
        assert rows1 == rows2
        numpy.testing.assert_array_equal(spectra1, spectra2)


def test_result_arrays_outlive_the_series_and_the_result(tmp_path):
    s = kinetics(tmp_path, records=30, values=20, noise=0.01)
    r = quorvel.global_fit(s, 2, offset=True)
    kept = r.fitted.copy(), r.spectra.copy()
    fitted, spectra = r.fitted, r.spectra
    del r, s
    gc.collect()
    garbage = [numpy.full(30 * 20, 7.0) for _ in range(100)]  # reuse what was freed
    numpy.testing.assert_array_equal(fitted, kept[0])
    numpy.testing.assert_array_equal(spectra, kept[1])
    del garbage


# ---------------------------------------------------------------- against the reference

@dataclass
class Case:
    rates: Tuple[float, ...]  # the free rates' true values, fast first
    times: numpy.ndarray
    columns: int
    noise: float
    seed: int
    fixed_rates: Tuple[float, ...] = ()
    offset: bool = False
    model: str = "parallel"
    irf: Optional[Tuple[float, float]] = None  # the true (mu, sigma)
    irf_start: Optional[Tuple[float, float]] = None
    fix_irf: bool = False
    time_range: Optional[Tuple[float, float]] = None
    column_range: Optional[Tuple[int, int]] = None


CASES = {
    "two rates": Case(rates=(1.5, 0.2), times=numpy.linspace(0, 12, 60), columns=20, noise=0.005, seed=1),
    "three rates, offset, sequential": Case(
        rates=(3.0, 0.6, 0.08), times=numpy.geomspace(0.01, 40, 90), columns=16, noise=0.003, seed=2,
        offset=True, model="sequential"),
    "a held rate": Case(rates=(2.0, 0.3), fixed_rates=(0.05,), times=numpy.linspace(0, 30, 70), columns=12,
                        noise=0.005, seed=3),
    "IRF": Case(rates=(1.5, 0.2), times=numpy.linspace(-0.5, 8, 80), columns=20, noise=0.01, seed=4, offset=True,
                irf=(0.3, 0.15), irf_start=(0.2, 0.2)),
    "IRF held, sequential, a range": Case(
        rates=(4.0, 0.5), times=numpy.linspace(-1, 10, 90), columns=22, noise=0.005, seed=5, model="sequential",
        irf=(0.0, 0.1), irf_start=(0.02, 0.11), fix_irf=True, time_range=(-0.3, 6.0), column_range=(3, 18)),
}


def series_of(case, exports):
    """A noisy series of the case's model: one Gaussian band per component
    over 450 ... 650 nm, amplitudes of both signs."""
    rng = numpy.random.default_rng(case.seed)
    wavelengths = numpy.linspace(450, 650, case.columns)
    rates = sorted(case.rates + case.fixed_rates, reverse=True)
    if case.irf is None:
        curves = [numpy.exp(-k * (case.times - case.times[0])) for k in rates]
        step = numpy.ones_like(case.times)
    else:
        curves = [reference.irf_exponential(case.times, k, *case.irf) for k in rates]
        step = reference.irf_exponential(case.times, 0.0, *case.irf)
    curves += [step] if case.offset else []
    spectra = [amplitude * numpy.exp(-0.5 * ((wavelengths - centre) / 30) ** 2)
               for amplitude, centre in zip(rng.uniform(0.3, 1.0, len(curves)) * rng.choice([-1, 1], len(curves)),
                                            rng.uniform(470, 630, len(curves)))]
    data = numpy.column_stack(curves) @ numpy.array(spectra)
    data += case.noise * rng.standard_normal(data.shape)
    return quorvel.read(write_series(exports, case.times, data, wavelengths))


def fit_case(case, series):
    return quorvel.global_fit(series, len(case.rates), model=case.model, offset=case.offset,
                              fixed_rates=case.fixed_rates, irf=case.irf_start, fix_irf=case.fix_irf,
                              time_range=case.time_range, columns=case.column_range)


@pytest.mark.parametrize("name", CASES)
def test_global_fit_equals_an_independent_implementation(exports, name):
    case = CASES[name]
    s = series_of(case, exports)
    r = fit_case(case, s)
    assert r.ok and r.status == "ok", r.status

    times, data, _ = in_range(s, case.time_range, case.column_range)
    starts = [k * f for k, f in zip(case.rates, (1.3, 0.75, 1.2))]  # not the truth, not quorvel's
    ref = reference.fit(times, data, starts, fixed_rates=case.fixed_rates, offset=case.offset,
                        irf=case.irf_start, fix_irf=case.fix_irf, model=case.model)

    numpy.testing.assert_allclose(r.rates, ref.rates, rtol=1e-6)
    numpy.testing.assert_allclose(r.taus, ref.taus, rtol=1e-6)
    numpy.testing.assert_allclose(r.rate_sigmas, ref.rate_sigmas, rtol=1e-3)
    numpy.testing.assert_allclose(r.tau_sigmas, ref.tau_sigmas, rtol=1e-3)
    assert r.fixed == ref.fixed
    if case.irf is None:
        assert r.irf is None
    else:
        mu, mu_sigma, sigma, sigma_sigma = r.irf
        ref_mu, ref_mu_sigma, ref_sigma, ref_sigma_sigma = ref.irf
        assert mu == pytest.approx(ref_mu, rel=1e-6, abs=1e-6 * ref_sigma)
        assert sigma == pytest.approx(ref_sigma, rel=1e-6)
        assert (mu_sigma, sigma_sigma) == pytest.approx((ref_mu_sigma, ref_sigma_sigma), rel=1e-3)
        assert (mu_sigma == 0) == case.fix_irf
    assert r.n_points == ref.points and r.chi2 == pytest.approx(ref.chi2, rel=1e-9)
    scale = numpy.abs(ref.spectra).max()
    numpy.testing.assert_allclose(r.spectra, ref.spectra, rtol=0, atol=1e-6 * scale)
    numpy.testing.assert_allclose(r.fitted, ref.fitted, rtol=0, atol=1e-6 * scale)


@pytest.mark.parametrize("options, arguments", [
    (dict(offset=True), ["--offset"]),
    (dict(model="sequential", offset=True, time_range=(0.3, 8.0), columns=(3, 25)),
     ["--model", "sequential", "--offset", "--time-from", "0.3", "--time-to", "8", "--column-from", "3",
      "--column-to", "25"]),
    (dict(fixed_rates=(0.5,), offset=True), ["--fixed-rates", "0.5", "--offset"]),
])
def test_the_batch_command_gives_the_same_rows_and_spectra(tmp_path, options, arguments):
    # One core behind both: the command's summary must be the module's rows
    # byte for byte, and its spectra file the module's spectra.
    from conftest import convert
    s = kinetics(tmp_path, records=60, values=30, noise=0.002)
    summary, spectra = tmp_path / "rates.csv", tmp_path / "das"
    code, _, err = convert("--global", "1", *arguments, "--summary", summary, "--spectra", spectra, s.path)
    assert code == 0, err
    r = quorvel.global_fit(s, 1, **options)
    assert r.ok, r.status
    assert summary.read_text() == ",".join(HEADER) + "\n" + r.summary_rows(file=str(s.path))
    with open(spectra / "kinetics.spectra.csv") as f:
        table = list(csv.reader(f))
    assert table[0][3:] == [f"c{i + 1}" if c != "offset" else "offset" for i, c in enumerate(r.components)]
    cells = numpy.array([[float(cell) for cell in row[3:]] for row in table[1:]])
    assert numpy.array_equal(cells.T, r.spectra)
    first, last = r.columns
    assert [int(row[0]) for row in table[1:]] == list(range(first, last + 1))
    # Both read back in NumPy as docs/global-analysis.md says.
    rows = numpy.genfromtxt(summary, delimiter=",", names=True, dtype=None, encoding=None)
    decays = rows[rows["component"] != "offset"]
    assert list(decays["k"]) == list(r.rates)
    das = numpy.genfromtxt(spectra / "kinetics.spectra.csv", delimiter=",", names=True, dtype=None, encoding=None)
    assert list(das["c1"]) == list(r.spectra[0])


# ---------------------------------------------------------------- noise weights

def test_noise_weights_fit_columns_of_different_noise(tmp_path):
    # Noise 10x higher at the edges: the plain fit notes that its sigmas
    # assume one level; noise_weights fits with each column's inverse noise,
    # notes nothing, keeps the spectra in the data's units, and is the
    # batch command's --noise-weights to the byte.
    from conftest import convert
    s = kinetics(tmp_path, records=80, values=100, seed=5, noise=0.002, edge_noise=10)
    plain = quorvel.global_fit(s, 2, offset=True)
    weighted = quorvel.global_fit(s, 2, offset=True, noise_weights=True)
    assert plain.ok and weighted.ok, (plain.status, weighted.status)
    assert len(plain.notes) == 1 and plain.notes[0].endswith("× between columns; σ assumes one level: fit with "
                                                             "noise weights"), plain.notes
    assert weighted.notes == []
    for r in (plain, weighted):
        assert (numpy.abs(r.rates - [2, 0.5]) <= 3 * r.rate_sigmas).all(), (r.rates, r.rate_sigmas)
    # Spectra and fitted values in the data's units: the fit follows the data.
    numpy.testing.assert_allclose(weighted.spectra, plain.spectra, rtol=0, atol=0.02 * numpy.abs(plain.spectra).max())
    numpy.testing.assert_allclose(weighted.residuals, s.values - weighted.fitted, rtol=0, atol=1e-12)
    summary = tmp_path / "rates.csv"
    code, _, err = convert("--global", "2", "--offset", "--noise-weights", "--summary", summary, s.path)
    assert code == 0, err
    assert summary.read_text() == ",".join(HEADER) + "\n" + weighted.summary_rows(file=str(s.path))
    with pytest.raises(TypeError):
        quorvel.global_fit(s, 2, noise_weights="yes")


# ------------------------------------------------- spectral weights and excluded ranges

def test_weighted_and_excluded_ranges_equal_the_reference_on_the_kept_columns(exports):
    # A weight w on a range is the plain fit of those columns times w; an
    # excluded range is the series without those columns: the reference
    # fitted so must give global_fit's rates, chi2 and N.
    case = Case(rates=(1.5, 0.2), times=numpy.linspace(0, 12, 60), columns=20, noise=0.005, seed=6)
    s = series_of(case, exports)
    weights, exclude = [(440, 520, 0.3), (500, 560, 2.0)], [(580, 610), (600, 620)]
    r = quorvel.global_fit(s, 2, weights=weights, exclude=exclude)
    assert r.ok, r.status
    wl = s.wavelengths
    w = numpy.ones(len(wl))
    for low, high, weight in weights:
        w[(wl >= low) & (wl <= high)] *= weight
    excluded = numpy.zeros(len(wl), dtype=bool)
    for low, high in exclude:
        excluded |= (wl >= low) & (wl <= high)
    assert 0 < excluded.sum() < len(wl)
    kept = ~excluded
    ref = reference.fit(s.times, s.values[:, kept] * w[kept], [1.2, 0.3])
    numpy.testing.assert_allclose(r.rates, ref.rates, rtol=1e-6)
    numpy.testing.assert_allclose(r.rate_sigmas, ref.rate_sigmas, rtol=1e-3)
    assert r.n_points == ref.points and r.chi2 == pytest.approx(ref.chi2, rel=1e-9)
    assert r.columns == (1, len(wl))
    assert numpy.isnan(r.spectra[:, excluded]).all() and numpy.isnan(r.fitted[:, excluded]).all()
    scale = numpy.abs(ref.spectra).max()
    numpy.testing.assert_allclose(r.spectra[:, kept] * w[kept], ref.spectra, rtol=0, atol=1e-6 * scale)


@pytest.mark.parametrize("arguments, error, message", [
    (dict(weights=[(550, 450, 0.5)]), ValueError, "Weight range 1 runs from 550 to 450"),
    (dict(weights=[(450, 550, 0)]), ValueError, "The weight of weight range 1 must be a finite number above 0"),
    (dict(exclude=[(451, 455)]), ValueError, "Excluded range 1 (451 to 455) holds no column"),
    (dict(exclude=[(400, 700)]), ValueError, "The excluded ranges leave no column of the column range to fit"),
    (dict(exclude=[(450, 600)], columns=(2, 5)), ValueError, "leave no column"),
    (dict(exclude=[(450, float("nan"))]), ValueError, "must be a finite number"),
    (dict(exclude=[(450, 460, 1)]), ValueError, "must be (from, to)"),
    (dict(weights=[(450, 460)]), ValueError, "must be (from, to, weight)"),
    (dict(exclude=(450, 460)), TypeError, "must be (from, to)"),
    (dict(weights="450:460:2"), TypeError, "sequence"),
])
def test_bad_ranges_raise_with_the_fits_message(exports, arguments, error, message):
    case = Case(rates=(1.5, 0.2), times=numpy.linspace(0, 12, 30), columns=20, noise=0.005, seed=6)
    s = series_of(case, exports)
    with pytest.raises(error) as raised:
        quorvel.global_fit(s, 2, **arguments)
    assert message in str(raised.value)
