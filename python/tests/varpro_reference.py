"""A global fit written independently of quorvel, in NumPy and SciPy, to hold
quorvel.global_fit's numbers against (tests) and its speed (benchmarks).

The model: n exponential decays with rates shared by every column (some
held), optionally a component that does not decay, optionally convolved
with a Gaussian instrument response (centre mu, width sigma as a standard
deviation). Variable projection: the nonlinear parameters are ln k of each
free rate and, unless held, mu and sigma; for given ones every column's
amplitudes follow by linear least squares (numpy.linalg.lstsq), and
scipy.optimize.least_squares minimises the projected residual. Its Jacobian
is taken by central differences of that residual, so it is the exact one
(Golub and Pereyra's), built without any formula shared with quorvel.
Standard errors: sqrt(diag((J^T J)^-1) * chi2 / (N - p - q n)), the q n
spectrum values (q components over n columns) being fitted too. Kaufman's
approximation of that Jacobian, good enough to find the minimum, drops a
term of the size of the residuals: its sigmas differ from these by up to
1.6e-3 relative on the test series, more than the tests allow.
"""

from dataclasses import dataclass
from typing import Optional, Sequence, Tuple

import numpy
import scipy.optimize
import scipy.special

SQRT2 = numpy.sqrt(2.0)


def irf_exponential(t, k, mu, sigma):
    """exp(-k (t - mu)) from mu on, convolved with a unit Gaussian of centre
    mu and standard deviation sigma:
    1/2 exp(-k (t - mu) + k^2 sigma^2 / 2) erfc(-(t - mu - k sigma^2) / (sigma sqrt 2)),
    without overflow: where the erfc's argument z is >= 0, erfc(z) =
    erfcx(z) exp(-z^2) and the exponents add up to -(t - mu)^2 / (2 sigma^2);
    where z < 0 the exponent itself is below -k^2 sigma^2 / 2. k = 0 gives the
    Gaussian's step."""
    t = numpy.asarray(t, dtype=float)
    s = t - mu
    z = -(s - k * sigma * sigma) / (sigma * SQRT2)
    out = numpy.empty_like(t)
    high = z >= 0
    out[high] = 0.5 * numpy.exp(-s[high] ** 2 / (2 * sigma * sigma)) * scipy.special.erfcx(z[high])
    low = ~high
    out[low] = 0.5 * numpy.exp(-k * s[low] + 0.5 * (k * sigma) ** 2) * scipy.special.erfc(z[low])
    return out


def sequential_matrix(rates):
    """B with the concentrations of A -> B -> C ... (rates in this order, all
    distinct, the last may be 0; the first species starting at 1) = the
    decays exp(-k_i t) @ B:
    B[i, j] = prod_{m<j} k_m / prod_{m<=j, m!=i} (k_m - k_i) for i <= j."""
    k = numpy.asarray(rates, dtype=float)
    n = len(k)
    b = numpy.zeros((n, n))
    for j in range(n):
        feed = numpy.prod(k[:j])
        for i in range(j + 1):
            b[i, j] = feed / numpy.prod([k[m] - k[i] for m in range(j + 1) if m != i])
    return b


@dataclass
class Fit:
    rates: numpy.ndarray  # fast first, held ones among them
    rate_sigmas: numpy.ndarray
    taus: numpy.ndarray
    tau_sigmas: numpy.ndarray
    fixed: list
    irf: Optional[Tuple[float, float, float, float]]  # (mu, mu_sigma, sigma, sigma_sigma)
    spectra: numpy.ndarray  # (components, columns): the decays fast first, then the offset
    fitted: numpy.ndarray
    residuals: numpy.ndarray
    chi2: float
    points: int
    parameters: int
    nfev: int


class Problem:
    """The variable projection problem of `data` (records x columns) at `times`."""

    def __init__(self, times, data, free, fixed_rates=(), offset=False, irf=None, fix_irf=False,
                 model="parallel"):
        self.t = numpy.asarray(times, dtype=float)
        self.data = numpy.asarray(data, dtype=float)
        self.free = free
        self.fixed_rates = [float(k) for k in fixed_rates]
        self.offset = offset
        self.irf = irf
        self.fit_irf = irf is not None and not fix_irf
        self.model = model
        self.t0 = self.t[0]

    def unpack(self, p):
        rates = list(numpy.exp(p[:self.free]))
        mu, sigma = (p[self.free], p[self.free + 1]) if self.fit_irf else (self.irf or (None, None))
        return rates, mu, sigma

    def order(self, rates):
        """All rates fast first, and which of them are held."""
        tagged = sorted([(k, False) for k in rates] + [(k, True) for k in self.fixed_rates], key=lambda x: -x[0])
        return numpy.array([k for k, _ in tagged]), [held for _, held in tagged]

    def basis(self, p):
        rates, mu, sigma = self.unpack(p)
        k, _ = self.order(rates)
        if self.irf is None:
            columns = [numpy.exp(-ki * (self.t - self.t0)) for ki in k]
            step = numpy.ones_like(self.t)
        else:
            columns = [irf_exponential(self.t, ki, mu, sigma) for ki in k]
            step = irf_exponential(self.t, 0.0, mu, sigma)
        if self.offset:
            columns.append(step)
        phi = numpy.column_stack(columns)
        if self.model == "sequential":
            # With an offset the last species is the one that does not
            # decay: A -> B -> ... -> final, its rate 0.
            phi = phi @ sequential_matrix(list(k) + ([0.0] if self.offset else []))
        return phi

    def solve(self, p):
        phi = self.basis(p)
        amplitudes = numpy.linalg.lstsq(phi, self.data, rcond=None)[0]
        return phi, amplitudes, self.data - phi @ amplitudes

    def residual(self, p):
        return self.solve(p)[2].ravel()

    def steps(self, p):
        # ln k is of order 1; mu and sigma on the scale of sigma.
        steps = [1e-5] * self.free
        if self.fit_irf:
            steps += [1e-5 * self.unpack(p)[2]] * 2
        return numpy.array(steps)

    def jacobian(self, p):
        h = self.steps(p)
        columns = []
        for i in range(len(p)):
            up, down = p.copy(), p.copy()
            up[i] += h[i]
            down[i] -= h[i]
            columns.append((self.residual(up) - self.residual(down)) / (2 * h[i]))
        return numpy.column_stack(columns)


def fit(times, data, rate_starts: Sequence[float], fixed_rates=(), offset=False, irf=None, fix_irf=False,
        model="parallel") -> Fit:
    """Fits len(rate_starts) free rates from these starts (and the IRF from
    irf=(mu, sigma)); the other arguments as quorvel.global_fit has them."""
    problem = Problem(times, data, len(rate_starts), fixed_rates, offset, irf, fix_irf, model)
    p0 = list(numpy.log(rate_starts))
    if problem.fit_irf:
        p0 += list(irf)
    solution = scipy.optimize.least_squares(problem.residual, numpy.array(p0), jac=problem.jacobian, method="lm",
                                            xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=2000)
    p = solution.x
    _, amplitudes, residuals = problem.solve(p)
    chi2 = float(numpy.sum(residuals ** 2))
    points, parameters = residuals.size, len(p)
    j = problem.jacobian(p)
    dof = points - parameters - amplitudes.size
    sigmas = numpy.sqrt(numpy.diag(numpy.linalg.inv(j.T @ j)) * chi2 / dof)

    rates, mu, sigma = problem.unpack(p)
    k, held = problem.order(rates)
    # Each free rate's sigma of ln k, by value; a held rate's is 0.
    free_sigma = dict(zip(rates, sigmas[:problem.free]))
    ln_sigmas = numpy.array([0.0 if h else free_sigma[ki] for ki, h in zip(k, held)])
    irf_result = None
    if irf is not None:
        irf_result = ((mu, sigmas[problem.free], sigma, sigmas[problem.free + 1]) if problem.fit_irf
                      else (mu, 0.0, sigma, 0.0))
    return Fit(rates=k, rate_sigmas=k * ln_sigmas, taus=1 / k, tau_sigmas=ln_sigmas / k, fixed=held,
               irf=irf_result, spectra=amplitudes, fitted=problem.data - residuals, residuals=residuals,
               chi2=chi2, points=points, parameters=parameters, nfev=solution.nfev)
