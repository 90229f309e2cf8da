#!/usr/bin/env python3
"""Writes the reference vectors the plug-in tests check bit for bit.

The expected rates are computed here with Python floats, an engine independent of the C++
build: every Python float operation is one IEEE-754 binary64 operation rounded to nearest,
so nothing can be fused, reassociated or kept in extended precision. Division by zero, which
Python refuses, follows the IEEE-754 rule explicitly.

Usage: tools/make_reference_vectors.py OUTPUT_DIR   (writes fixedchain.txt and cellchain.txt)
The output is deterministic: the same seed gives the same files.
"""

import math
import random
import struct
import sys
from fractions import Fraction
from pathlib import Path

SEED = 20261218
FIXED_VECTORS = 3000
CELL_GROUPS = 30
CELL_VECTORS_PER_GROUP = 100

# Single-precision values widened to double: the built-in set of fixedchain.
def widened(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]

BUILTIN = dict(k1=widened(0.005), k2=widened(0.003), k3=widened(0.002), k4=widened(0.001),
               y2=widened(0.79227984), y3=widened(0.7376675), y4=widened(0.64447886))

INF = math.inf
NAN = math.nan
MAX = sys.float_info.max
MIN_NORMAL = sys.float_info.min
MIN_SUBNORMAL = 5e-324
MAX_SUBNORMAL = MIN_NORMAL - MIN_SUBNORMAL

SPECIAL = [0.0, -0.0, MIN_SUBNORMAL, -MIN_SUBNORMAL, MAX_SUBNORMAL, -MAX_SUBNORMAL,
           MIN_NORMAL, -MIN_NORMAL, 1e-300, -1e-300, 1e-160, 1e160, 1e300, -1e300, MAX, -MAX,
           INF, -INF, NAN, 1.0, -1.0, 0.5, 2.0, 3.0, 1e-20, 1e20]


def to_hex(x):
    if math.isnan(x):
        return "7ff8000000000000"
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def ieee_div(a, b):
    if b == 0.0:
        if math.isnan(a) or a == 0.0:
            return NAN
        return math.copysign(INF, math.copysign(1.0, a) * math.copysign(1.0, b))
    return a / b


def chain_rates(k, c, d):
    loss = [c[0] * k["k1"], c[1] * k["k2"], c[2] * k["k3"], c[3] * k["k4"]]
    return [
        -ieee_div(loss[0], d[0]),
        ieee_div(loss[0] * k["y2"] - loss[1], d[1]),
        ieee_div(loss[1] * k["y3"] - loss[2], d[2]),
        ieee_div(loss[2] * k["y4"] - loss[3], d[3]),
    ]


def fused_would_differ(k, c, d):
    """True when a build that fused (loss * yield - loss) into one multiply-add would give
    different bits for some rate of this vector, so the vector guards against contraction."""
    values = [c[0], c[1], c[2], c[3], *k.values(), *d]
    if not all(math.isfinite(v) for v in values) or any(x == 0.0 for x in d):
        return False
    loss = [c[0] * k["k1"], c[1] * k["k2"], c[2] * k["k3"], c[3] * k["k4"]]
    for n, y in ((1, k["y2"]), (2, k["y3"]), (3, k["y4"])):
        separate = loss[n - 1] * y - loss[n]
        try:
            fused = float(Fraction(loss[n - 1]) * Fraction(y) - Fraction(loss[n]))
        except OverflowError:
            continue
        if math.isfinite(separate) and fused != separate:
            return True
    return False


class Draw:
    def __init__(self, rng):
        self.rng = rng

    def physical(self, kind):
        r = self.rng
        if kind == "amount":
            return r.choice([r.uniform(0.0, 1000.0), r.uniform(-10.0, 10.0), r.random()])
        if kind == "rate":
            return 10.0 ** r.uniform(-7.0, 0.0)
        if kind == "yield":
            return r.random()
        return r.uniform(0.05, 20.0)  # divisor

    def wide(self):
        r = self.rng
        return r.choice([-1.0, 1.0]) * (1.0 + r.random()) * 2.0 ** r.randint(-1074, 1023)

    def value(self, kind):
        u = self.rng.random()
        if u < 0.70:
            return self.physical(kind)
        if u < 0.85:
            return self.rng.choice(SPECIAL)
        if u < 0.95:
            return self.wide()
        return from_bits(self.rng.getrandbits(64))

    def species(self, kind, physical_only):
        return [self.physical(kind) if physical_only else self.value(kind) for _ in range(4)]


def header(title, columns, vectors, contraction_guards):
    return [
        "# %s" % title,
        "# Written by tools/make_reference_vectors.py (seed %d); do not edit by hand." % SEED,
        "# Expected rates computed with Python binary64 floats, one rounding per operation.",
        "# Every value is the hex bit pattern of an IEEE-754 double; an expected NaN is",
        "# written 7ff8000000000000 and means only 'is NaN'.",
        "# %d vectors; %d of them give other bits if multiply-adds were fused." % (
            vectors, contraction_guards),
        "# columns: " + columns,
    ]


def write_fixed(path, rng):
    draw = Draw(rng)
    lines, guards = [], 0
    for index in range(FIXED_VECTORS):
        physical_only = index < FIXED_VECTORS // 3
        c = draw.species("amount", physical_only)
        d = draw.species("divisor", physical_only)
        r = chain_rates(BUILTIN, c, d)
        guards += fused_would_differ(BUILTIN, c, d)
        lines.append(" ".join(to_hex(x) for x in c + d + r))
    text = header("fixedchain reference vectors (built-in constants)",
                  "c1 c2 c3 c4 d1 d2 d3 d4 r1 r2 r3 r4", len(lines), guards)
    path.write_text("\n".join(text + lines) + "\n")


def write_cell(path, rng):
    draw = Draw(rng)
    lines, guards, count = [], 0, 0
    for group in range(CELL_GROUPS):
        physical_only = group < CELL_GROUPS // 3
        pick = (lambda kind: draw.physical(kind)) if physical_only else draw.value
        latched = dict(k1=pick("rate"), k2=pick("rate"), y2=pick("yield"), y3=pick("yield"),
                       y4=pick("yield"))
        lines.append("latch " + " ".join(to_hex(latched[n]) for n in ("k1", "k2", "y2", "y3", "y4")))
        for _ in range(CELL_VECTORS_PER_GROUP):
            k = dict(latched, k3=pick("rate"), k4=pick("rate"))
            c = draw.species("amount", physical_only)
            d = draw.species("divisor", physical_only)
            r = chain_rates(k, c, d)
            guards += fused_would_differ(k, c, d)
            lines.append(" ".join(to_hex(x) for x in [k["k3"], k["k4"]] + c + d + r))
            count += 1
    text = header("cellchain reference vectors, in groups: a 'latch' line gives host_constants "
                  "k1 k2 y2 y3 y4 for one fresh load, then its vectors",
                  "k3 k4 c1 c2 c3 c4 d1 d2 d3 d4 r1 r2 r3 r4", count, guards)
    path.write_text("\n".join(text + lines) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_reference_vectors.py OUTPUT_DIR")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(SEED)
    write_fixed(out / "fixedchain.txt", rng)
    write_cell(out / "cellchain.txt", rng)


if __name__ == "__main__":
    main()
