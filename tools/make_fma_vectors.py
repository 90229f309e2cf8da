#!/usr/bin/env python3
"""Writes the fused multiply-add cases that contract::correctly_rounded_fma is held to.

usage: make_fma_vectors.py OUTPUT_FILE  (the committed file is tests/rate_law/fma_vectors.txt)

Each case is a, b, c and a * b + c rounded once to the nearest double, computed exactly with
Python's rational numbers (fractions.Fraction; its conversion to float rounds correctly), an
engine that shares nothing with the C++ code. Besides random cases of every magnitude, the
file holds the cases that a product and sum rounded twice would get wrong: a product exactly
halfway between two doubles, with a c far too small to be seen at binary128's precision but
deciding the direction of rounding."""
import math
import random
import struct
import sys
from fractions import Fraction

SEED = 20261219


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def exact_fma(a, b, c):
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        # An exact zero is -0 only when the product and c are both zeros of negative sign;
        # a zero from two terms that cancel is +0 when rounding to nearest.
        product_sign = math.copysign(1, a) * math.copysign(1, b)
        both_zero = (a == 0 or b == 0) and c == 0
        return -0.0 if both_zero and product_sign < 0 and math.copysign(1, c) < 0 else 0.0
    try:
        return float(exact)
    except OverflowError:
        return float("inf") if exact > 0 else float("-inf")


def cases(rng):
    out = []
    # Halfway products: (2^52 + 1) * 3 has 54 significant bits and ends in 1.
    for m in (0x10000000000001, 0x10000000000003, 0x1FFFFFFFFFFFFF):
        for k in (3, 5, 7):
            a, b = float(m) * 2.0 ** -52, float(k)
            for c in (2.0 ** -900, -2.0 ** -900, 2.0 ** -1074, -2.0 ** -1074, 2.0 ** -60, -2.0 ** -60):
                out.append((a, b, c))
    # Random ordinary magnitudes, where a fused product changes the last bits.
    for _ in range(2000):
        e = rng.randint(-40, 40)
        a = (1 + rng.getrandbits(52) / 2.0 ** 52) * 2.0 ** e * rng.choice((1, -1))
        b = (1 + rng.getrandbits(52) / 2.0 ** 52) * 2.0 ** (-e + rng.randint(-4, 4))
        c = (1 + rng.getrandbits(52) / 2.0 ** 52) * 2.0 ** rng.randint(-120, 10) * rng.choice((1, -1))
        out.append((a, b, c))
    # Any finite doubles at all, subnormals included.
    while len(out) < 3054:
        a, b, c = (from_bits(rng.getrandbits(64)) for _ in range(3))
        if all(v == v and abs(v) != float("inf") for v in (a, b, c)):
            out.append((a, b, c))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = random.Random(SEED)
    rows = cases(rng)
    with open(sys.argv[1], "w", newline="\n") as f:
        f.write("# a * b + c rounded once to nearest, for contract::correctly_rounded_fma.\n")
        f.write(f"# Written by tools/make_fma_vectors.py (seed {SEED}) with exact rational arithmetic;\n")
        f.write("# do not edit by hand. Every value is the hex bit pattern of an IEEE-754 double.\n")
        f.write("# columns: a b c fma\n")
        for a, b, c in rows:
            f.write(f"{bits(a):016x} {bits(b):016x} {bits(c):016x} {bits(exact_fma(a, b, c)):016x}\n")


if __name__ == "__main__":
    main()
