"""An independent model of both programs' band test in exact arithmetic.

The curves are worked from the numbers a deck types, in 80-digit decimal
arithmetic (the decimal module): the natural cubic spline through the
stations and the Bezier curve of the control values, their second
derivatives at the programs' sample positions, the mean, the standard
deviation and the samples outside mean -/+ factor x standard deviation.
Eighty digits put the model's own error some sixty orders of magnitude below
any band here, so its flags are those of exact arithmetic.

Nothing here is taken from the programs' code: the sample positions follow
the programs' documented grids (Tarnwick's single-precision running theta,
Oxmere's double-precision running parameter), and the rest is the textbook
mathematics of each curve.
"""
import bisect
import math
import struct
from decimal import Decimal, getcontext

getcontext().prec = 80

SAMPLES_PER_INTERVAL = 11


def single(x):
    """x rounded to the nearest single-precision value."""
    return struct.unpack("f", struct.pack("f", x))[0]


def typed(text):
    return Decimal(text)


# ---------------------------------------------------------------------------
# Sample positions


def tarnwick_thetas(s):
    """The s tested sample thetas of a Tarnwick curve: a single-precision
    running sum of the double (1 / s) * 360, or k * 360 / s held as a float
    once that sum strays from k * 360 / s by more than a step."""
    step = 1.0 / s * 360.0
    theta = [0.0]
    exact = False
    for k in range(1, s + 1):
        theta.append(single(step + theta[-1]))
        if k < s and abs(theta[k] - k * 360.0 / s) > 360.0 / s:
            exact = True
            break
    if exact:
        theta = [0.0] + [single(k * 360.0 / s) for k in range(1, s + 1)]
    return [Decimal(t) for t in theta[:s]]


def oxmere_parameters(s):
    """The s sample parameters of an Oxmere curve: a double running sum of
    1 / s."""
    step = 1.0 / s
    out, t = [], 0.0
    for _ in range(s):
        out.append(t)
        t = t + step
    return out


# ---------------------------------------------------------------------------
# The curves


def solve_interior(h, rhs):
    """Solves the natural spline's system (h[i-1], 2 (h[i-1] + h[i]), h[i])
    over the interior knots by elimination."""
    m = len(rhs)
    if m == 0:
        return []
    diag = [2 * (h[k] + h[k + 1]) for k in range(m)]
    rhs = list(rhs)
    for k in range(1, m):
        f = h[k] / diag[k - 1]
        diag[k] -= f * h[k]
        rhs[k] -= f * rhs[k - 1]
    sol = [Decimal(0)] * m
    sol[-1] = rhs[-1] / diag[-1]
    for k in range(m - 2, -1, -1):
        sol[k] = (rhs[k] - h[k + 1] * sol[k + 1]) / diag[k]
    return sol


def second_difference_rows(h, y):
    """B y: 6 ((y[i+1] - y[i]) / h[i] - (y[i] - y[i-1]) / h[i-1]) at the
    interior knots."""
    return [6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1])
            for i in range(1, len(y) - 1)]


def second_difference_transposed(h, p):
    """B^T p over every station."""
    n = len(h) + 1
    out = [Decimal(0)] * n
    for i in range(1, n - 1):
        q = 6 * p[i - 1]
        out[i - 1] += q / h[i - 1]
        out[i] -= q / h[i] + q / h[i - 1]
        out[i + 1] += q / h[i]
    return out


def spline_knot_d2(x, y):
    """Second derivatives at the knots of the natural cubic spline."""
    n = len(x)
    m = [Decimal(0)] * n
    if n < 3:
        return m
    h = [x[i + 1] - x[i] for i in range(n - 1)]
    m[1:n - 1] = solve_interior(h, second_difference_rows(h, y))
    return m


def spline_places(x, thetas):
    """The interval of each theta and the weight of its upper knot (None
    outside the knots)."""
    places = []
    for t in thetas:
        if t < x[0] or t > x[-1]:
            places.append(None)
            continue
        i = min(max(bisect.bisect_left(x, t) - 1, 0), len(x) - 2)
        places.append((i, (t - x[i]) / (x[i + 1] - x[i])))
    return places


class SplineWeights:
    """The spline's samples as a linear map of the station values,
    W = L A^-1 B: rows of it at single samples, and W^T."""

    def __init__(self, x, thetas):
        self.x = x
        self.h = [x[i + 1] - x[i] for i in range(len(x) - 1)]
        self.places = spline_places(x, thetas)
        self.knot_rows = {}

    def knot_row(self, i):
        n = len(self.x)
        if i == 0 or i == n - 1:
            return [Decimal(0)] * n
        if i not in self.knot_rows:
            unit = [Decimal(0)] * (n - 2)
            unit[i - 1] = Decimal(1)
            z = solve_interior(self.h, unit)  # a row of A^-1, A symmetric
            self.knot_rows[i] = second_difference_transposed(self.h, z)
        return self.knot_rows[i]

    def sample_row(self, k):
        place = self.places[k]
        if place is None:
            return [Decimal(0)] * len(self.x)
        i, upper = place
        low, high = self.knot_row(i), self.knot_row(i + 1)
        return [(1 - upper) * a + upper * b for a, b in zip(low, high)]

    def knot_bounds(self, resolution):
        """sum_j |(A^-1 B)[i][j]| r_j at every knot: by whole rows up to 400
        knots, past that by the sign pattern of A^-1 (alternating, since A
        is diagonally dominant with positive off-diagonals), which makes it
        |A^-1| |B| r = S A^-1 S |B| r with S the alternation."""
        n = len(self.x)
        if n <= 400:
            return [sum(abs(w) * r for w, r in zip(self.knot_row(i), resolution))
                    for i in range(n)]
        h = self.h
        rhs = []
        for i in range(1, n - 1):
            row = 6 * (resolution[i + 1] / h[i] + resolution[i] * (1 / h[i] + 1 / h[i - 1])
                       + resolution[i - 1] / h[i - 1])
            rhs.append(row if i % 2 == 0 else -row)
        return [Decimal(0)] + [abs(v) for v in solve_interior(h, rhs)] + [Decimal(0)]

    def sample_bounds(self, resolution):
        """sum_j |W[k][j]| r_j at every sample, between knots bounded by the
        knots' (exact at the knots)."""
        knots = self.knot_bounds(resolution)
        out = []
        for place in self.places:
            if place is None:
                out.append(Decimal(0))
            else:
                i, upper = place
                out.append((1 - upper) * knots[i] + upper * knots[i + 1])
        return out

    def transposed(self, weights):
        n = len(self.x)
        on_knots = [Decimal(0)] * n
        for place, w in zip(self.places, weights):
            if place is not None:
                i, upper = place
                on_knots[i] += (1 - upper) * w
                on_knots[i + 1] += upper * w
        p = solve_interior(self.h, on_knots[1:n - 1])
        return second_difference_transposed(self.h, p)


class BezierWeights:
    """The Bezier curve's tested second derivatives as a linear map of the
    control values: row k is the second difference of the Bernstein weights
    over the squared spacing."""

    def __init__(self, thetas, weights):
        self.rows = [[Decimal(0)] * len(weights[0])]
        for k in range(1, len(weights) - 1):
            h = thetas[k] - thetas[k - 1]
            hh = h * h
            self.rows.append([(a - 2 * b + c) / hh for a, b, c in
                              zip(weights[k + 1], weights[k], weights[k - 1])])

    def sample_row(self, k):
        return self.rows[k]

    def sample_bounds(self, resolution):
        return [sum(abs(w) * r for w, r in zip(row, resolution)) for row in self.rows]

    def transposed(self, weights):
        out = [Decimal(0)] * len(self.rows[0])
        for row, w in zip(self.rows, weights):
            if w:
                for j, r in enumerate(row):
                    out[j] += r * w
        return out


def typed_margin_bounds(linear, d2, samples, resolution, factor):
    """The worst case of the band margin |d2[k] - mean| - factor x std of
    each of `samples` over values anywhere within their typed digits.  The
    sample less the mean moves by at most sum_j |d(d2[k] - mean)/dv_j| r_j
    (it is linear in the values); the standard deviation grows by at most
    its first order plus std(b)^2 / (2 std), or by std(b), with b the change
    of the samples, std(b) <= sqrt(sum_k (sum_j |W[k][j]| r_j)^2 / (N - 1))."""
    n = len(d2)
    mean = sum(d2) / n
    std = (sum((v - mean) ** 2 for v in d2) / (n - 1)).sqrt()
    on_mean = linear.transposed([Decimal(1) / n] * n)
    on_std = linear.transposed([(v - mean) / ((n - 1) * std) for v in d2])
    spread = (sum(b * b for b in linear.sample_bounds(resolution)) / (n - 1)).sqrt()
    bounds = {}
    for k in samples:
        sign = 1 if d2[k] >= mean else -1
        row = linear.sample_row(k)
        first = sum(abs(sign * (row[j] - on_mean[j]) - factor * on_std[j]) * r
                    for j, r in enumerate(resolution))
        deviation = sum(abs(row[j] - on_mean[j]) * r for j, r in enumerate(resolution))
        bounds[k] = min(first + factor * spread * spread / (2 * std),
                        deviation + factor * spread)
    return mean, std, bounds


def spline_d2(x, y, thetas):
    """The spline's second derivative at each theta (0 outside the knots)."""
    m = spline_knot_d2(x, y)
    out = []
    for place in spline_places(x, thetas):
        if place is None:
            out.append(Decimal(0))
        else:
            i, upper = place
            out.append(m[i] * (1 - upper) + m[i + 1] * upper)
    return out


def bernstein(n, t):
    u = 1 - t
    if u == 0:
        return [Decimal(0)] * n + [Decimal(1)]
    weights = []
    b = u ** n
    ratio = t / u
    for j in range(n + 1):
        weights.append(b)
        b = b * ratio * (n - j) / (j + 1)
    return weights


def oxmere_curve(values):
    """The Bezier curve's samples: theta and value at each parameter, the end
    record (360, last value), and the weight of each control value in each
    sample, for the second differences of moved values."""
    n = len(values) - 1
    step = 360 // n
    s = SAMPLES_PER_INTERVAL * n
    thetas, points, weights = [], [], []
    for t in oxmere_parameters(s):
        w = bernstein(n, Decimal(t))
        weights.append(w)
        thetas.append(sum(w[j] * (j * step) for j in range(n + 1)))
        points.append(sum(w[j] * values[j] for j in range(n + 1)))
    thetas.append(Decimal(360))
    points.append(values[-1])
    weights.append([Decimal(0)] * n + [Decimal(1)])
    return thetas, points, weights


def second_differences(thetas, points):
    """The tested second derivatives: 0 at the first sample, then the second
    difference over the squared spacing to the sample before."""
    s = len(points) - 1
    d2 = [Decimal(0)]
    for k in range(1, s):
        h = thetas[k] - thetas[k - 1]
        d2.append((points[k + 1] - 2 * points[k] + points[k - 1]) / (h * h))
    return d2


# ---------------------------------------------------------------------------
# The band


def band_flags(d2, factor):
    """Mean, standard deviation and the indices outside the band."""
    n = len(d2)
    mean = sum(d2) / n
    std = (sum((v - mean) ** 2 for v in d2) / (n - 1)).sqrt()
    limit = factor * std
    return mean, std, [k for k, v in enumerate(d2) if abs(v - mean) > limit]


def moved(base, response, move):
    return [b + move * r for b, r in zip(base, response)]


# ---------------------------------------------------------------------------
# Decks


def casing(theta):
    return 40 + 9.5 * theta + 0.0035 * theta * theta + 25 * math.sin(math.pi * theta / 90)


KINDS = {
    "linear": lambda theta: 40 + 11 * theta,
    "quadratic": lambda theta: 40 + 0.03 * theta * theta,
    "casing": casing,
}


def typed_values(kind, thetas, decimals):
    return ["%.*f" % (decimals, KINDS[kind](t)) for t in thetas]


def moved_text(text, decimals, units):
    value = Decimal(text) + Decimal(units).scaleb(-decimals)
    return "%s" % value.quantize(Decimal(1).scaleb(-decimals))


def tarnwick_deck(theta_texts, area_texts, ratio_texts, factor):
    n = len(theta_texts)
    rows = lambda texts: "".join("%s %s\n" % (t, v) for t, v in zip(theta_texts, texts))
    return ("exact model deck\nsecond line\nthird line\n%d\n%sAoverR_points\n%d\n%s"
            "Area_factor\n%s\nRatio_factor\n%s\nTT_position\n360\n"
            % (n, rows(area_texts), n, rows(ratio_texts), factor, factor))


def oxmere_deck(area_texts, ratio_texts, factor):
    n = len(area_texts) - 1
    return ("exact model deck\nsecond line\nthird line\n%d\n%s\nA/R values\n%d\n%s\n"
            "Area deviation factor\n%s\nA/R deviation factor\n%s\nTT section position\n360\n"
            % (n, " ".join(area_texts), n, " ".join(ratio_texts), factor, factor))
