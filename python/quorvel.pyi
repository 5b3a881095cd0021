"""Quorvel's export reader: measurement series exports into NumPy arrays."""

import os
from typing import Optional, Sequence, Tuple, Union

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
    def trace(self, column: Optional[int] = None, band: int = 0) -> Tuple[_Array, _Array]: ...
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
    times: _Array
    residuals: _Array
    def evaluate(self, t: Union[float, Sequence[float], _Array]) -> Union[float, _Array]: ...
    def summary_row(self, file: str = "", column: int = 0, label: str = "") -> str: ...

def read(path: _Path, decimal_separator: str = ".") -> Series: ...
def fit(
    t: Union[Sequence[float], _Array],
    y: Union[Sequence[float], _Array],
    model: str = "exp1",
    start: Optional[float] = None,
    stop: Optional[float] = None,
) -> FitResult: ...
def write_table(
    path: _Path,
    t: Union[Sequence[float], _Array],
    y: Union[Sequence[float], _Array],
    decimal_separator: str = ",",
) -> None: ...
