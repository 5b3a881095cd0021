"""OpenBLAS's thread count is the process's, shared with NumPy: the module's
SVD and fits leave it as the program set it."""

import subprocess
import sys
import textwrap

from conftest import MAKE_EXPORT

# In a process of its own: the count is process-wide, and the other tests'
# speed should not depend on this one.
PROGRAM = textwrap.dedent("""
    import ctypes, sys
    import numpy
    import quorvel
    blas = ctypes.CDLL("libopenblas.so.0")
    blas.openblas_set_num_threads(3)
    s = quorvel.read(sys.argv[1])
    assert s.svd(3).s[0] > 0
    assert s.svd(3).s[0] > 0
    assert quorvel.global_fit(s, 2, offset=True).ok
    assert s.fit(model="exp1").ok
    numpy.linalg.svd(s.values)
    print(blas.openblas_get_num_threads())
""")


def test_analyses_leave_openblas_thread_count_as_set(tmp_path):
    path = tmp_path / "kinetics.asc"
    subprocess.run([MAKE_EXPORT, "--kinetics", "--records", "40", "--values", "30", "--seed", "2", "-o", str(path)],
                   check=True)
    out = subprocess.run([sys.executable, "-c", PROGRAM, str(path)], check=True, capture_output=True, text=True)
    assert out.stdout.strip() == "3"
