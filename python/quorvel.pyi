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

def read(path: _Path, decimal_separator: str = ".") -> Series: ...
def write_table(
    path: _Path,
    t: Union[Sequence[float], _Array],
    y: Union[Sequence[float], _Array],
    decimal_separator: str = ",",
) -> None: ...
