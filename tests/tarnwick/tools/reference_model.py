#!/usr/bin/env python3
"""A separate model of the Tarnwick pipeline, written from the description of
the program rather than from its C++ source, used to derive the expected
report, unified data file and standard output of the golden fixture decks.

Usage: reference_model.py DECK REPORT_OUT UNIFIED_OUT
The model prints what the program prints on standard output and exits with
the program's exit status.

Regenerate every golden (from the repository root):

    for d in tests/tarnwick/fixtures/golden/*/; do
      mkdir -p "$d/expected"
      python3 tests/tarnwick/tools/reference_model.py "$d/InputForTarnwickflow.dat" \
        "$d/expected/Area_A_overR_Tarnwickflow.dat" \
        "$d/expected/UnifiedData_Tarnwickflow.dat" > "$d/expected/stdout.txt"
    done

Python floats are IEEE doubles; every value the program holds in a float is
rounded to single precision with struct at the point where it is held, and
each formula is evaluated in double precision in the program's order of
operations.  Deck numbers are rounded from their decimal text straight to
single precision, as the C stream reads them.  An unusual or unified theta
within the locate tolerance of the last knot (theta 360) takes the last knot
value without a message, as the program settles it.  It handles well-formed decks
only (counts of at least two knots, a number on the line after each label,
lists within the program's capacities).
"""
import math
import struct
import sys
from fractions import Fraction

TINY = 1e-20
LOCATE_TOLERANCE = 1e-05


def f32(x):
    """x rounded to single precision (and widened back)."""
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def f32_neighbours(x):
    bits = struct.unpack("<i", struct.pack("<f", x))[0]
    out = []
    for b in (bits - 1, bits, bits + 1):
        try:
            v = struct.unpack("<f", struct.pack("<i", b))[0]
        except struct.error:
            continue
        if math.isfinite(v):
            out.append((v, b))
    return out


def decimal_to_f32(text):
    """The float nearest to the decimal text, ties to even (strtof)."""
    exact = Fraction(text)
    guess = f32(float(exact))
    best = None
    for v, bits in f32_neighbours(guess):
        err = abs(Fraction(v) - exact)
        key = (err, bits & 1)
        if best is None or key < best[0]:
            best = (key, v)
    return best[1]


def fmt(value, spec="%f"):
    """printf's text for one double."""
    if math.isnan(value):
        return "-nan" if math.copysign(1.0, value) < 0 else "nan"
    if math.isinf(value):
        return "-inf" if value < 0 else "inf"
    return spec % value


def row(template, *values):
    """A row format whose conversions are all %f / %lf / %0.4f."""
    parts = []
    rest = template
    for v in values:
        cut = min(i for i in (rest.find("%f"), rest.find("%lf"), rest.find("%0.4f")) if i >= 0)
        parts.append(rest[:cut])
        if rest.startswith("%f", cut):
            spec, length = "%f", 2
        elif rest.startswith("%lf", cut):
            spec, length = "%f", 3
        else:
            spec, length = "%0.4f", 5
        parts.append(fmt(v, spec))
        rest = rest[cut + length:]
    parts.append(rest)
    return "".join(parts)


class Deck:
    """The deck as fgets, fscanf "%d", "%f" and "%s" read it."""

    SPACE = " \t\n\r\v\f"

    def __init__(self, text):
        self.text = text
        self.pos = 0

    def line(self):
        end = self.text.find("\n", self.pos)
        limit = self.pos + 1023
        if end == -1 or end + 1 > limit:
            end = min(len(self.text), limit) - 1
        self.pos = end + 1

    def skip_space(self):
        while self.pos < len(self.text) and self.text[self.pos] in self.SPACE:
            self.pos += 1

    def number(self, integer=False):
        self.skip_space()
        t = self.text
        start = i = self.pos
        if i < len(t) and t[i] in "+-":
            i += 1
        while i < len(t) and (t[i].isdigit() or (not integer and t[i] == ".")):
            i += 1
        if not integer and i < len(t) and t[i] in "eE":
            j = i + 1
            if j < len(t) and t[j] in "+-":
                j += 1
            if j < len(t) and t[j].isdigit():
                i = j
                while i < len(t) and t[i].isdigit():
                    i += 1
        self.pos = i
        word = t[start:i]
        return int(word) if integer else decimal_to_f32(word)

    def word(self):
        self.skip_space()
        # At most 11 characters: the rest of a longer word is left for the
        # line read that follows.
        start = self.pos
        while (self.pos < len(self.text) and self.text[self.pos] not in self.SPACE
               and self.pos - start < 11):
            self.pos += 1


class Run:
    """Standard output and the report, as the program writes them."""

    def __init__(self):
        self.stdout = []
        self.report = []

    def say(self, text):
        self.stdout.append(text)

    def write(self, text):
        self.report.append(text)


class Stop(Exception):
    pass


# ---------------------------------------------------------------- the spline

def tria_diag_matrix(run, x, y, n):
    sub, diag, sup, rhs = [0.0] * (n - 2), [0.0] * (n - 2), [0.0] * (n - 2), [0.0] * (n - 2)
    for k in range(n - 2):
        i = k + 1
        sub[k] = f32(x[i] - x[i - 1])
        diag[k] = f32(2 * (x[i + 1] - x[i - 1]))
        sup[k] = f32(x[i + 1] - x[i])
        right = f32(x[i + 1] - x[i])
        left = f32(x[i] - x[i - 1])
        if not right >= TINY or not left >= TINY:
            run.say("\n Error: tria_diag_matrix: value get less then TINY=%12.6e" % TINY)
            return None
        rhs[k] = f32((y[i + 1] - y[i]) * 6 / (x[i + 1] - x[i]) + (y[i - 1] - y[i]) * 6 / (x[i] - x[i - 1]))
    if n > 2:
        sub[0] = 0.0
        sup[n - 3] = 0.0
    return sub, diag, sup, rhs


def tria_diag(run, sub, diag, sup, rhs, m):
    if not abs(diag[0]) >= TINY:
        run.say("\n error by tria_diag :- b[0] == 0 \n")
        return None
    for k in range(1, m):
        sub[k] = f32(sub[k] / diag[k - 1])
        diag[k] = f32(diag[k] - sub[k] * sup[k - 1])
        if not abs(diag[k]) >= TINY:
            run.say("\n error by tria_diag :- f[k] < TINY \n")
            return None
    for k in range(1, m):
        rhs[k] = f32(rhs[k] - sub[k] * rhs[k - 1])
    sol = [0.0] * m
    sol[m - 1] = f32(rhs[m - 1] / diag[m - 1])
    for k in range(m - 2, -1, -1):
        sol[k] = f32((rhs[k] - sup[k] * sol[k + 1]) / diag[k])
    return sol


def locate(run, x, v, n):
    if n <= 1:
        run.say("\n Error: locate : Improper value of n=%d\n" % n)
        return None
    lower, upper = 0, n + 1
    while upper - lower > 1:
        mid = (upper + lower) // 2
        if not abs(v - x[mid - 1]) >= LOCATE_TOLERANCE:
            return mid - 1
        if v > x[mid - 1]:
            lower = mid
        else:
            upper = mid
    return lower - 1


def running_thetas(s):
    """The running theta after 0..s steps."""
    out = [0.0]
    t = 0.0
    for _ in range(s):
        t = f32(1.0 / s * 360.0 + t)
        out.append(t)
    return out


class Curve:
    """Knots and the dense arrays that every successful evaluation refills."""

    def __init__(self, x, y):
        self.x, self.y, self.n = x, y, len(x)
        self.s = 11 * (self.n - 1)
        self.y2 = [0.0] * self.n
        self.d2 = [0.0] * (self.s + 1)
        self.slope = [0.0] * (self.s + 1)

    def sample_dense(self):
        x, y, y2, n = self.x, self.y, self.y2, self.n
        for k, t in enumerate(running_thetas(self.s)):
            for i in range(n - 1):
                if t >= x[i] and t <= x[i + 1]:
                    h = x[i + 1] - x[i]
                    self.d2[k] = f32(y2[i] / h * (x[i + 1] - t))
                    self.d2[k] = f32(y2[i + 1] / h * (t - x[i]) + self.d2[k])
                    break
            for i in range(n - 1):
                if t >= x[i] and t <= x[i + 1]:
                    h = x[i + 1] - x[i]
                    s1 = f32(-y2[i] / (2 * h) * (x[i + 1] - t) * (x[i + 1] - t))
                    s2 = f32(y2[i + 1] / (2 * h) * (t - x[i]) * (t - x[i]))
                    s3 = f32(-(y[i] / h - h * y2[i] / 6))
                    s4 = f32(y[i + 1] / h - h * y2[i + 1] / 6)
                    self.slope[k] = f32(abs(s1 + s2 + s3 + s4))

    def spline(self, run, v, last_knot_value=False):
        """cubic_spline at v: the value, or None after its messages.

        With last_knot_value (the evaluations at the unusual and unified
        thetas), a theta within the locate tolerance of the last knot takes
        the last knot value, as the sampling pass gives 360 the last control
        value, instead of failing as out of range.
        """
        x, y, n = self.x, self.y, self.n
        system = tria_diag_matrix(run, x, y, n)
        if system is None:
            run.say("\n Error: cubic spline")
            return None
        # Two knots give a system of no rows: the straight line.
        sol = tria_diag(run, *system, n - 2) if n > 2 else []
        if sol is None:
            run.say("\n error:- cubic_spline: error by tria_diag fucntion \n")
            return None
        self.y2[n - 1] = 0.0
        self.y2[0] = 0.0
        for i in range(1, n - 1):
            self.y2[i] = sol[i - 1]
        j = locate(run, x, v, n)
        if j is None:
            run.say("\n Error:- cubic_spline: error by locate \n")
            return None
        if last_knot_value and j == n - 1 and not abs(v - x[n - 1]) >= LOCATE_TOLERANCE:
            self.sample_dense()
            return y[n - 1]
        if j == -1 or j == n - 1:
            run.say("\n Error:- cubic_spline: x_value out of range returned by locate function \n")
            return None
        lo, hi = j, j + 1
        h = x[hi] - x[lo]
        if not h >= TINY:
            run.say(" Error: cubic_spline: Bad input of x values, they should be distinct \n")
            return None
        h = f32(h)
        y2 = self.y2
        a = f32(x[hi] - v)
        b = f32(v - x[lo])
        t1 = f32(a * y2[lo] * a * a / (6 * h))
        t2 = f32(b * y2[hi] * b * b / (6 * h))
        t3 = f32((y[lo] / h - h * y2[lo] / 6) * a)
        t4 = f32((y[hi] / h - h * y2[hi] / 6) * b)
        value = f32(t1 + t2 + t3 + t4)
        self.sample_dense()
        return value


# ---------------------------------------------------------------- the stages

def sampling_pass(run, curve, tt, area):
    s = curve.s
    if not area:
        run.write("\n Data points of A_overR\n")
    thetas = [0.0] * (s + 1)
    values = [0.0] * s
    t = 0.0
    for i in range(s):
        v = curve.spline(run, thetas[i])
        if v is None:
            run.say("\n Error:- main() - returned by cubic spline \n")
            raise Stop
        values[i] = v
        run.write(row("%0.4f \t \t %f  \n", thetas[i], values[i]))
        t = f32(1.0 / s * 360.0 + t)
        thetas[i + 1] = t
    thetas[s - 1] = 360.0
    values[s - 1] = curve.y[curve.n - 1]
    run.write(row("%f \t %f  \n", thetas[s - 1], values[s - 1]))
    if area and tt > thetas[s - 1]:
        run.say("\n Error:- main() - Area(Q1) - Q1 position is exceeding the range \n")
        raise Stop
    if tt == thetas[s - 1]:
        q = values[s - 1]
    else:
        q = curve.spline(run, tt)
        if q is None:
            if area:
                run.say("\n Error:- main() - Area(Q1) - cubic_spline() - returned by cubic spline \n")
            else:
                run.say("\n Error:- main() - Area/R(Q2) - cubic_spline() - returned by cubic spline \n")
            raise Stop
    if area:
        run.write("\nd2x\n")
        for v in curve.y2:
            run.write(row("%f\n", v))
    curve.thetas = thetas
    return q


def d2_section(run, curve, header):
    run.write(header)
    for t, v in zip(running_thetas(curve.s), curve.d2):
        run.write(row("%f \t \t %f\n", t, v))


def mean_and_std(v, count):
    total = 0.0
    for i in range(count):
        total = f32(total + v[i])
    mean = f32(total / count)
    squares = 0.0
    for i in range(count):
        d = f32(v[i] - mean)
        squares = f32(squares + f32(d * d))
    return mean, f32(math.sqrt(squares / (count - 1)))


def find_unusual_points(std, mean, v, count, thetas, factor):
    lower = f32(mean - factor * std)
    upper = f32(mean + factor * std)
    return [(thetas[i], v[i]) for i in range(count) if not (v[i] >= lower and v[i] <= upper)]


def statistics(run, curve, factor, headers):
    mean, std = mean_and_std(curve.d2, curve.s)
    run.write(headers[0] + fmt(mean))
    run.write(headers[1] + fmt(std))
    unusual = find_unusual_points(std, mean, curve.d2, curve.s, curve.thetas, factor)
    run.write(headers[2])
    for p in unusual:
        run.write(row("%f \t \t %f\n", *p))
    return unusual


def evaluate_at_thetas(run, curve, thetas):
    values = []
    for t in thetas:
        v = curve.spline(run, t, True)
        values.append(0.0 if v is None else v)
    return values


def merge_total(ct, cv, ut, uv):
    out = []
    i = j = 0
    while i < len(ct) and j < len(ut):
        if not ct[i] > ut[j]:
            out.append((ct[i], cv[i]))
            i += 1
        else:
            out.append((ut[j], uv[j]))
            j += 1
    out += list(zip(ct[i:], cv[i:]))
    out += list(zip(ut[j:], uv[j:]))
    return out


def find_extra(a, b):
    bt = [p[0] for p in b]
    return [p for p in a if p[0] not in bt]


def merge_unified(run, total, extra, curve):
    out = []
    i = j = 0
    while i < len(total) and j < len(extra):
        if total[i][0] - extra[j][0] < 1e-10:
            out.append(total[i])
            i += 1
        else:
            v = curve.spline(run, extra[j][0], True)
            out.append((extra[j][0], 0.0 if v is None else v))
            j += 1
    out += total[i:]
    for p in extra[j:]:
        v = curve.spline(run, p[0], True)
        out.append((p[0], 0.0 if v is None else v))
    return out


def remove_duplicates(lst):
    out = []
    i = 0
    while i < len(lst):
        if i + 1 < len(lst) and lst[i][0] == lst[i + 1][0]:
            out.append(lst[i + 1])
            i += 2
        else:
            out.append(lst[i])
            i += 1
    return out


def section(run, header, points):
    run.write(header)
    for p in points:
        run.write(row("%f \t \t %f\n", *p))


def read_curve(deck, n):
    x, y = [], []
    for _ in range(n):
        x.append(deck.number())
        y.append(deck.number())
    return Curve(x, y)


def pipeline(run, deck):
    for _ in range(3):
        deck.line()
    area = read_curve(deck, deck.number(integer=True))
    deck.word()
    deck.line()
    ratio = read_curve(deck, deck.number(integer=True))
    factors = []
    for _ in range(3):
        deck.word()
        deck.line()
        factors.append(deck.number())
    area_factor, ratio_factor, tt = factors
    c, w = area.s, ratio.s

    q1 = sampling_pass(run, area, tt, True)
    d2_section(run, area, "\nd2x By Analytical method:\n")
    curvature = [f32(area.d2[i] / math.pow(1.0 + area.slope[i] * area.slope[i], 1.5)) for i in range(c + 1)]
    run.write("\nCurvature By Analytical method:\n")
    for t, v in zip(area.thetas, curvature):
        run.write(row("%f \t \t %f\n", t, v))
    unusual_a = statistics(run, area, area_factor,
                           ("\nMean:\n", "\nStandard Deviation:\n", "\nUnusual Derivative points\n"))

    q2 = sampling_pass(run, ratio, tt, False)
    d2_section(run, ratio, "\nd2x By Analytical method for A_overR:\n")
    unusual_r = statistics(run, ratio, ratio_factor,
                           ("\nMean of A_overR:\n", "\nStandard Deviation of A_overR:\n",
                            "\nUnusual Derivative points for A_overR\n"))

    ua_t = [p[0] for p in unusual_a]
    ur_t = [p[0] for p in unusual_r]
    ua_v = evaluate_at_thetas(run, area, ua_t)
    section(run, "\nUnusual Area\n", zip(ua_t, ua_v))
    ur_v = evaluate_at_thetas(run, ratio, ur_t)
    section(run, "\nUnusual AoverR \n", zip(ur_t, ur_v))

    total_a = merge_total(area.x, area.y, ua_t, ua_v)
    section(run, "\nTotal Area \n", total_a)
    total_r = merge_total(ratio.x, ratio.y, ur_t, ur_v)
    section(run, "\nTotal AoverR \n", total_r)
    extra_a = find_extra(total_a, total_r)
    section(run, "\nExtra Area \n", extra_a)
    extra_r = find_extra(total_r, total_a)
    section(run, "\nExtra AoverR \n", extra_r)
    unified_a = merge_unified(run, total_a, extra_r, area)
    section(run, "\nUnified Area \n", unified_a)
    unified_r = merge_unified(run, total_r, extra_a, ratio)
    section(run, "\nUnified AoverR \n", unified_r)
    unified_r = remove_duplicates(unified_r)
    section(run, "\nUnified AoverR After removing duplicates\n", unified_r)
    unified_a = remove_duplicates(unified_a)
    section(run, "\nUnified Area After removing duplicates\n", unified_a)

    # The program's list capacities; what happens beyond them is its own
    # choice, so a golden deck stays inside them.
    if max(len(lst) for lst in (unusual_a, total_a, extra_a, unified_a)) > c // 2:
        sys.stderr.write("warning: an Area list outgrows its capacity\n")
    if max(len(lst) for lst in (unusual_r, total_r, extra_r, unified_r)) > w:
        sys.stderr.write("warning: an A/R list outgrows its capacity\n")
    unified = ["C Normalized values\n", "Theta\t\tArea(Q1)\tArea/R(Q2)\n"]
    picks = pair_by_theta([p[0] for p in unified_a], [p[0] for p in unified_r])
    rows = []
    for (ta, va), j in zip(unified_a, picks):
        vr = math.nan if j is None else divide(unified_r[j][1], q2)
        rows.append((ta, divide(va, q1), vr))
    for r in increasing_theta(rows):
        unified.append(row("%f \t %f\t%f\n", *r))
    unified.append("C absolute values at TT section\n")
    unified.append("C Theta\t\tArea(Q1)\tA/R(Q2)\n")
    unified.append(row("%lf \t %lf \t %lf\n", tt, q1, q2))
    return "".join(unified)


PAIRING_TOLERANCE = f32(0.001)


def pair_by_theta(rows, other):
    """The record of `other` that each row's second column takes: record i
    within the tolerance of row i's theta; else the nearest record within it
    (the earliest in list order among equally near ones); else record i;
    else None (the other list is shorter).  Written as a plain scan."""
    picks = []
    for i, theta in enumerate(rows):
        if i < len(other) and abs(other[i] - theta) <= PAIRING_TOLERANCE:
            picks.append(i)
            continue
        best = None
        for j, t in enumerate(other):
            d = abs(t - theta)
            if d <= PAIRING_TOLERANCE and (best is None or d < best[0]):
                best = (d, j)
        if best is not None:
            picks.append(best[1])
        else:
            picks.append(i if i < len(other) else None)
    return picks


def increasing_theta(rows):
    """The rows of the unified data file, each (theta, ...) and already
    paired, in the order they are written: increasing theta by a stable sort,
    and of rows whose thetas are written alike (their six-decimal texts read
    back as one number) only the first, the one of least theta and of equal
    thetas the earliest.  Written as an insertion into a list kept in order,
    in which each written theta stands once."""
    def written(theta):
        return float("%f" % theta)

    out = []
    for r in rows:
        at = len(out)
        while at > 0 and out[at - 1][0] > r[0]:
            at -= 1
        # A row written alike can stand only beside the place of r.
        for j in (at - 1, at):
            if 0 <= j < len(out) and written(out[j][0]) == written(r[0]):
                if r[0] < out[j][0]:
                    out[j] = r
                break
        else:
            out.insert(at, r)
    return out


def divide(a, b):
    if b == 0.0:
        if a == 0.0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def main():
    deck = Deck(open(sys.argv[1]).read())
    run = Run()
    status = 0
    unified = ""
    try:
        unified = pipeline(run, deck)
    except Stop:
        status = 1
    with open(sys.argv[2], "w", newline="") as out:
        out.write("".join(run.report))
    with open(sys.argv[3], "w", newline="") as out:
        out.write(unified)
    sys.stdout.write("".join(run.stdout))
    return status


if __name__ == "__main__":
    sys.exit(main())
