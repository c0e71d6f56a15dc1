#!/usr/bin/env python3
"""A separate model of the Oxmere pipeline, written from the description of
the program rather than from its C++ source, used to derive the expected
report and unified data files of the golden fixture decks.

Usage: reference_model.py DECK REPORT_OUT UNIFIED_OUT

Python floats are IEEE doubles; single-precision values are rounded with
struct, so every value is held in the precision the program holds it in.
It handles well-formed decks only.
"""
import math
import struct
import sys

DBL_MIN = 2.2250738585072014e-308


def f32(x):
    """x rounded to single precision (and widened back)."""
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


class Deck:
    """The deck as the C stream functions read it."""

    def __init__(self, text):
        self.text = text
        self.pos = 0

    def skip_line(self):
        end = self.text.find("\n", self.pos)
        limit = self.pos + 1023
        if end == -1 or end + 1 > limit:
            end = min(len(self.text), limit) - 1
        self.pos = end + 1

    def skip_space(self):
        while self.pos < len(self.text) and self.text[self.pos] in " \t\n\r\v\f":
            self.pos += 1

    def number(self, integer=False):
        self.skip_space()
        start = self.pos
        t = self.text
        i = start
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
        return int(word) if integer else float(word)

    def word(self):
        self.skip_space()
        while self.pos < len(self.text) and self.text[self.pos] not in " \t\n\r\v\f":
            self.pos += 1


def bezier_point(points, t):
    n = len(points) - 1
    u = 1.0 - t
    if u == 0.0:
        return points[n]
    pt = 1.0
    pu = math.pow(u, float(n))
    if not abs(pu) >= DBL_MIN:
        return de_casteljau(points, t)
    theta = 0.0
    value = 0.0
    wsum = 0.0
    wmag = 0.0
    for i in range(n + 1):
        w = pt * pu
        pt = pt * t
        pu = pu / u
        m, a, b = n, i, n - i
        while m >= 1:
            w = w * m
            m -= 1
            if a > 1:
                w = w / a
                a -= 1
            if b > 1:
                w = w / b
                b -= 1
        theta = w * points[i][0] + theta
        value = w * points[i][1] + value
        wsum = wsum + w
        wmag = wmag + abs(w)
    if abs(wsum - 1.0) > 1e-12 * wmag:
        return de_casteljau(points, t)
    return (theta, value)


def de_casteljau(points, t):
    b = [list(p) for p in points]
    u = 1.0 - t
    for r in range(1, len(points)):
        for i in range(len(points) - r):
            b[i][0] = u * b[i][0] + t * b[i + 1][0]
            b[i][1] = u * b[i][1] + t * b[i + 1][1]
    return (b[0][0], b[0][1])


def cut(v):
    if math.isnan(v) or math.isinf(v):
        return 0.0
    return f32(math.trunc(v * 1e10) / 1e10)


class Curve:
    pass


def analyse(out, c, single_parameter, labels):
    n = c.n
    s = 11 * n
    for p in c.control:
        out.append("%lf\t%lf\n" % p)
    out.append(labels[1])
    out.append("Theta\t\tA\n")
    for p in c.samples:
        out.append("%lf\t%lf\n" % p)
    d2 = [0.0] * (s + 1)
    for i in range(1, s):
        num = c.samples[i + 1][1] - 2.0 * c.samples[i][1] + c.samples[i - 1][1]
        dx = c.samples[i][0] - c.samples[i - 1][0]
        try:
            q = num / (dx * dx)
        except ZeroDivisionError:
            q = math.nan if num == 0 else math.copysign(math.inf, num)
        d2[i] = f32(q)
    d2c = [d2[11 * j] for j in range(n + 1)]
    out.append(labels[2])
    for i in range(s + 1):
        out.append("%f \t %f\n" % (c.samples[i][0], d2[i]))
    out.append("\n D2x at control pts\n")
    for v in d2c:
        out.append("%f \n" % v)
    mean = 0.0
    for i in range(s):
        d2[i] = cut(d2[i])
        mean = f32(mean + d2[i])
    mean = f32(mean / s)
    dev = [f32(d2[i] - mean) for i in range(s)]
    sq = [f32(d * d) for d in dev]
    ssq = 0.0
    for v in sq:
        ssq = f32(ssq + v)
    std = f32(math.sqrt(ssq / (s - 1)))
    out.append("\nMean:\n")
    out.append("%f" % mean)
    out.append("\nStandard Deviation:\n")
    out.append("%f" % std)
    lower = f32(mean - c.factor * std)
    upper = f32(c.factor * std + mean)
    unusual = [(c.samples[i][0], d2[i]) for i in range(s) if d2[i] < lower or d2[i] > upper]
    out.append("\nUnusual Derivative points\n")
    for p in unusual:
        out.append("%f \t \t %f\n" % p)
    at = []
    for p in unusual:
        t = p[0] / 360.0
        if single_parameter:
            t = f32(t)
        at.append(bezier_point(c.control, t))
    out.append(labels[3])
    for p in at:
        out.append(labels[4] % p)
    total = []
    i = j = 0
    last = -1
    while i <= n or j < len(at):
        if i <= n and (j >= len(at) or not c.control[i][0] > at[j][0]):
            if i == n:
                last = len(total)
            total.append(bezier_point(c.control, c.control[i][0] / 360.0))
            i += 1
        else:
            total.append(at[j])
            j += 1
    total[last] = c.control[n]
    out.append(labels[5])
    for p in total:
        out.append("%f\t%f\n" % p)
    c.total = total
    c.m = len(unusual)


def merge_unified(extra, c):
    total = c.total
    res = []
    i = j = 0
    while i < len(total) or j < len(extra):
        if i < len(total) and (j >= len(extra) or total[i][0] - extra[j][0] < 1e-10):
            res.append(total[i])
            i += 1
        else:
            res.append(bezier_point(c.control, f32(extra[j][0] / 360.0)))
            j += 1
    return res


def remove_duplicates(lst):
    n = len(lst)
    if n <= 1:
        return list(lst)
    tol = f32(0.001)
    kept = []
    i = 0
    last_dropped = False
    while i < n - 1:
        kept.append(lst[i])
        if abs(lst[i][0] - lst[i + 1][0]) <= tol:
            last_dropped = i + 1 == n - 1
            i += 2
        else:
            i += 1
    if last_dropped:
        kept[-1] = lst[n - 1]
    else:
        kept.append(lst[n - 1])
    return kept


def paired_record(rows, other, i):
    """The index of the record of `other` that stands beside row i: its own
    index when that record's theta lies within the duplicates tolerance of
    the row's, else the nearest within it (the earliest of equally near
    ones), else its own index while `other` has one, else None."""
    tol = f32(0.001)
    x = rows[i][0]
    if i < len(other) and abs(other[i][0] - x) <= tol:
        return i
    best = None
    for j, q in enumerate(other):
        d = abs(q[0] - x)
        if d <= tol and (best is None or d < abs(other[best][0] - x)):
            best = j
    if best is not None:
        return best
    return i if i < len(other) else None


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


AREA = ("Control Points are:\n", "Data Points are:\n", "\nd2x by Taylor's series\n",
        "\n Area at unusual points \n", "%f\t%f\n",
        "\n Total Area at unusual points and control points\n")
RATIO = ("Control Points of A/R are:\n", "Data Points of A/ R are:\n",
         "\nd2x of A/R by Taylor's series\n", "\nA/R at Unusual points\n", "%f \t \t %f\n",
         "\n Total AoverR at unusual points and control points\n")


def read_curve(deck, n):
    c = Curve()
    c.n = n
    step = 360 // n
    c.control = []
    for i in range(n + 1):
        v = deck.number()
        deck.skip_space()
        c.control.append((float(i * step), v))
    return c


def sample(c):
    s = 11 * c.n
    t = 0.0
    c.samples = []
    for _ in range(s):
        c.samples.append(bezier_point(c.control, t))
        t = t + 1.0 / s
    c.samples.append((360.0, c.control[c.n][1]))


def value_at(c, tt):
    if tt == c.samples[-1][0]:
        return c.samples[-1][1]
    return bezier_point(c.control, tt / 360.0)[1]


def main():
    deck = Deck(open(sys.argv[1]).read())
    for _ in range(3):
        deck.skip_line()
    area = read_curve(deck, deck.number(integer=True))
    deck.skip_line()
    ratio = read_curve(deck, deck.number(integer=True))
    deck.skip_line()
    area.factor = f32(deck.number())
    deck.word()
    deck.skip_space()
    deck.skip_line()
    ratio.factor = f32(deck.number())
    deck.word()
    deck.skip_line()
    tt = f32(deck.number())

    out = []
    unified = []
    sample(area)
    out.append(AREA[0])
    out.append("Theta\t\tA\n")
    if tt > 360.0:
        print("\n Error:- main() - Area(Q1) - Q1 position is exceeding the range ")
        open(sys.argv[2], "w").write("".join(out))
        open(sys.argv[3], "w").write("")
        return 2
    q1 = value_at(area, tt)
    analyse(out, area, False, AREA)
    sample(ratio)
    out.append(RATIO[0])
    out.append("Theta\t\tA\n")
    q2 = value_at(ratio, tt)
    analyse(out, ratio, True, RATIO)

    atheta = [p[0] for p in ratio.total]
    extra_area = [p for p in area.total if p[0] not in atheta]
    out.append("\nExtra Area \n")
    for p in extra_area:
        out.append("%lf \t \t %lf\n" % p)
    btheta = [p[0] for p in area.total]
    extra_ratio = [p for p in ratio.total if p[0] not in btheta]
    out.append("\nExtra A/R \n")
    for p in extra_ratio:
        out.append("%lf \t \t %lf\n" % p)
    ua = merge_unified(extra_ratio, area)
    out.append("\nUnified Area \n")
    for p in ua:
        out.append("%lf \t \t %lf\n" % p)
    ur = merge_unified(extra_area, ratio)
    out.append("\nUnified AoverR \n")
    for p in ur:
        out.append("%lf \t \t %lf\n" % p)
    ur = remove_duplicates(ur)
    out.append("\nUnified AoverR After removing duplicates\n")
    for p in ur:
        out.append("%f \t \t %f\n" % p)
    ua = remove_duplicates(ua)
    out.append("\nUnified Area After removing duplicates\n")
    for p in ua:
        out.append("%f \t \t %f\n" % p)

    unified.append("C Normalized values\n")
    unified.append("C Theta\t\tArea(Q1)\tA/R(Q2)\n")
    rows = []
    for k, p in enumerate(ur):
        j = paired_record(ur, ua, k)
        a = ua[j][1] / q1 if j is not None else math.nan
        rows.append((p[0], a, p[1] / q2))
    for r in increasing_theta(rows):
        unified.append("%lf \t %lf \t %lf\n" % r)
    unified.append("C absolute values at TT section\n")
    unified.append("C Theta\t\tArea(Q1)\tA/R(Q2)\n")
    unified.append("%lf \t %lf \t %lf\n" % (tt, q1, q2))
    open(sys.argv[2], "w").write("".join(out))
    open(sys.argv[3], "w").write("".join(unified))
    return 1


if __name__ == "__main__":
    sys.exit(main())
