"""The chain's amounts as mathematics has them, in decimal arithmetic of 120 digits.

The rate law integrates to the linear system
    dc1/dt = -(k1 / d1) c1
    dcn/dt = (yn k(n-1) / dn) c(n-1) - (kn / dn) cn          n = 2, 3, 4,
whose solution is, for every species, a finite sum of terms a t^p exp(-r t). It is built here
species by species: each term of the parent's sum feeds the child a term of its own (a
polynomial one degree higher where the two rates are equal), and one exp(-rn t) term meets the
initial amount. Equal rates are handled exactly, since every rate is the exact quotient of two
doubles to 120 digits; nearly equal ones (rates one unit in the last place of a double apart)
cost cancellation that 120 digits absorb with fifty to spare. This is a different route from
chainhost's (divided differences of exp in doubles); check_analytic in scipy_peer.py compares
the two.
"""

from decimal import Decimal, localcontext
from math import factorial

PRECISION = 120


def _add(terms, key, value):
    terms[key] = terms.get(key, Decimal(0)) + value


class ExactChain:
    def __init__(self, k, y, divisors, initial):
        """k = (k1, k2, k3, k4), y = (y2, y3, y4), four divisors, four initial amounts."""
        with localcontext() as context:
            context.prec = PRECISION
            k = [Decimal(v) for v in k]
            y = [None] + [Decimal(v) for v in y]
            d = [Decimal(v) for v in divisors]
            rate = [k[n] / d[n] for n in range(4)]
            # self.terms[n]: {(rate, power): coefficient}
            self.terms = []
            parent = {}
            for n in range(4):
                own = {}
                start = Decimal(initial[n])
                if n > 0:
                    gain = y[n] * k[n - 1] / d[n]
                    for (r, p), a in parent.items():
                        b = gain * a
                        if r == rate[n]:
                            _add(own, (r, p + 1), b / (p + 1))
                            continue
                        # exp(-r t) q(t) with q' + (rate - r) q = b t^p
                        delta = rate[n] - r
                        for j in range(p + 1):
                            falling = factorial(p) // factorial(p - j)  # p (p-1) ... (p-j+1)
                            _add(own, (r, p - j), b * (-1) ** j * falling / delta ** (j + 1))
                        start -= b * (-1) ** p * factorial(p) / delta ** (p + 1)
                _add(own, (rate[n], 0), start)
                self.terms.append(own)
                parent = own

    def at(self, t):
        """The four amounts at time t, each rounded once to a double."""
        with localcontext() as context:
            context.prec = PRECISION
            t = Decimal(t)
            decays = {}
            amounts = []
            for own in self.terms:
                total = Decimal(0)
                for (r, p), a in own.items():
                    if r not in decays:
                        decays[r] = (-r * t).exp()
                    total += a * (t ** p if p else 1) * decays[r]  # 0 ** 0 is an error in decimal
                amounts.append(float(total))
            return amounts
