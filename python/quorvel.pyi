"""Quorvel's export reader: measurement series exports into NumPy arrays.

Errors, as the table in docs/python.md has them: ExportError (a ValueError) for a bad
export; OSError for a file that cannot be read or written; ValueError for a
bad value, a path holding a NUL byte ("embedded null byte", as open() says) and
an int outside its range however large (a column outside 1 ... V: "Column C is
out of range: the export has V values per record"; band, k below 0; components
outside 1 ... 6); TypeError for an argument of the wrong kind, an int argument
given a float, bool or str, and t or y that do not hold ints or floats (object,
str, bool, complex, datetime arrays). A band or k above what the export has
takes all of it.
"""

import os
from typing import Any, Dict, Optional, Sequence, Tuple, Union

import numpy
import numpy.typing

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Array = numpy.typing.NDArray[numpy.float64]

class ExportError(ValueError):
    """A bad export, with the message quorvel-convert prints for it."""

    path: str
    line: Optional[int]
    column: Optional[int]

class Series:
    """A whole measurement series as read by read()."""

    @property
    def times(self) -> _Array: ...
    @property
    def values(self) -> _Array: ...
    @property
    def labels(self) -> list[str]: ...
    @property
    def wavelengths(self) -> Optional[_Array]: ...
    @property
    def peak_column(self) -> int: ...
    @property
    def path(self) -> str: ...
    def svd(
        self,
        k: int = 10,
        time_range: Optional[Tuple[Optional[float], Optional[float]]] = None,
        columns: Optional[Tuple[Optional[int], Optional[int]]] = None,
    ) -> "SvdResult": ...
    def trace(self, column: Optional[int] = None, band: int = 0) -> Tuple[_Array, _Array]: ...
    def peak_spike(self) -> Optional[Dict[str, Any]]: ...
    def fit(
        self,
        column: Optional[int] = None,
        band: int = 0,
        model: str = "exp1",
        start: Optional[float] = None,
        stop: Optional[float] = None,
    ) -> "FitResult": ...
    def to_xarray(self) -> "xarray.Dataset": ...  # type: ignore[name-defined]  # noqa: F821
    def write_matrix(self, path: _Path, format: str = "csv") -> None: ...

class FitResult:
    """The result of fit(); when ok is False every fitted number is None."""

    ok: bool
    status: str
    model: str
    start: float
    stop: float
    t0: float
    n: int
    k: Optional[float]
    k_sigma: Optional[float]
    tau: Optional[float]
    tau_sigma: Optional[float]
    t_half: Optional[float]
    t_half_sigma: Optional[float]
    a: Optional[float]
    a_sigma: Optional[float]
    c: Optional[float]
    c_sigma: Optional[float]
    a2: Optional[float]
    a2_sigma: Optional[float]
    k2: Optional[float]
    k2_sigma: Optional[float]
    r2: Optional[float]
    reduced_chi2: Optional[float]
    iterations: Optional[int]
    note: str  # the summary's note cell: notes joined by "; ", "" when none
    window_reason: Optional[str]  # why the default window starts where it does; None when start was given
    times: _Array
    residuals: _Array
    def evaluate(self, t: Union[float, Sequence[float], _Array]) -> Union[float, _Array]: ...
    def summary_row(self, file: str = "", column: int = 0, label: str = "", band: int = 0) -> str: ...

class SvdResult:
    """Series.svd(): values = u @ diag(s) @ v.T over the range, cut to the first k vectors."""

    s: _Array  # (min(R, C),) every singular value, largest first
    u: _Array  # (R, k) left (time) vectors as columns
    v: _Array  # (C, k) right (spectral) vectors as columns
    times: _Array  # (R,) the range's times
    columns: Tuple[int, int]  # the range's first and last column, 1-based

class GlobalFitResult:
    """The result of global_fit(); when ok is False every number and array is None."""

    ok: bool
    status: str
    model: str
    rates: Optional[_Array]  # decaying components, fast first
    rate_sigmas: Optional[_Array]
    taus: Optional[_Array]
    tau_sigmas: Optional[_Array]
    fixed: Optional[list[bool]]
    components: Optional[list[str]]  # "1", "2", ... and "offset": the rows of spectra
    irf: Optional[Tuple[float, float, float, float]]  # (mu, mu_sigma, sigma, sigma_sigma)
    t0: Optional[float]
    times: Optional[_Array]  # (R,)
    columns: Optional[Tuple[int, int]]  # 1-based, inclusive
    spectra: Optional[_Array]  # (components, C): DAS, or EAS for the sequential model
    fitted: Optional[_Array]  # (R, C)
    residuals: Optional[_Array]  # (R, C)
    chi2: Optional[float]
    rmse: Optional[float]
    n_points: Optional[int]
    n_records: Optional[int]
    n_columns: Optional[int]
    iterations: Optional[int]
    # What the fit has to say beside "ok": noise that differs between columns, a rate faster
    # than the sampling or slower than the time span, a sigma above its value, a spectrum within
    # the noise, structure left in the residuals. Empty when there is none (and for a fit not made).
    notes: list[str]
    def summary_rows(self, file: Optional[_Path] = None) -> str: ...
    def to_xarray(self) -> "xarray.Dataset": ...  # type: ignore[name-defined]  # noqa: F821

def read(path: _Path, decimal_separator: str = ".") -> Series: ...
def fit(
    t: Union[Sequence[float], _Array],
    y: Union[Sequence[float], _Array],
    model: str = "exp1",
    start: Optional[float] = None,
    stop: Optional[float] = None,
) -> FitResult: ...
def global_fit(
    series: Series,
    components: int,
    model: str = "parallel",
    offset: bool = False,
    fixed_rates: Union[Sequence[float], _Array] = (),
    irf: Optional[Tuple[float, float]] = None,
    fix_irf: bool = False,
    time_range: Optional[Tuple[Optional[float], Optional[float]]] = None,
    columns: Optional[Tuple[Optional[int], Optional[int]]] = None,
    noise_weights: bool = False,
    weights: Optional[Sequence[Tuple[float, float, float]]] = None,
    exclude: Optional[Sequence[Tuple[float, float]]] = None,
) -> GlobalFitResult: ...
def write_table(
    path: _Path,
    t: Union[Sequence[float], _Array],
    y: Union[Sequence[float], _Array],
    decimal_separator: str = ",",
) -> None: ...
