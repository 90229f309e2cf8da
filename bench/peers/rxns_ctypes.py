"""A plug-in's RXNS bound with ctypes, as a host written in Python would call it.

The fifteen arguments go by reference, as include/decaychain/rxns.h has them: the amounts and
rates are two numpy arrays of four doubles whose addresses are bound once, and the amounts the
integrator hands over are copied in before each call. Arguments 1, 2, 8 and 9 mean nothing to
the plug-ins; like chainhost, this passes a valid reference (to a zero) all the same.
"""

import ctypes
import functools
import sys

import numpy as np


def load_library(path):
    """The plug-in at `path`, bound with its platform's calling convention."""
    if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
        return ctypes.WinDLL(str(path))  # __stdcall on 32-bit Windows
    return ctypes.CDLL(str(path))  # the C convention everywhere else


class CellRates:
    """dc/dt at one cell of a grid: what RXNS returns for the amounts there.

    One instance serves a whole grid; `select` moves it to a cell. `calls` counts the calls of
    RXNS since the last `select`.
    """

    def __init__(self, library, grid, host_constants, divisors, cell_values):
        rxns = library.RXNS
        rxns.restype = ctypes.c_int32
        rxns.argtypes = [ctypes.c_void_p] * 15
        n1, n2, n3 = grid
        # Everything RXNS gets a reference to is held here, so that it outlives every call.
        self._nothing = ctypes.c_int32(0)
        self._index = [ctypes.c_int32(1), ctypes.c_int32(1), ctypes.c_int32(1)]
        self._extents = [ctypes.c_int32(n3), ctypes.c_int32(n2), ctypes.c_int32(n1)]
        self._amounts = np.zeros(4)
        self._rates = np.zeros(4)
        self._divisors = np.array(divisors, dtype=np.float64)
        self._constants = np.array(host_constants, dtype=np.float64)
        self._cell_values = np.ascontiguousarray(cell_values, dtype=np.float64)
        if self._divisors.shape != (4,) or self._constants.shape != (5,):
            raise ValueError("RXNS needs four divisors and five host constants")
        if self._cell_values.size != 2 * n1 * n2 * n3:
            raise ValueError("cell_values needs k3 and k4 for every cell")

        def address(value):
            return ctypes.c_void_p(ctypes.addressof(value))

        def array_address(array):
            return ctypes.c_void_p(array.ctypes.data)

        nothing = address(self._nothing)
        # Bound in argument order; each call then passes nothing of its own.
        self._call = functools.partial(
            rxns,
            nothing, nothing,
            *(address(index) for index in self._index),
            array_address(self._amounts), array_address(self._rates),
            nothing, nothing,
            array_address(self._divisors), array_address(self._constants),
            *(address(extent) for extent in self._extents),
            array_address(self._cell_values))
        self.calls = 0

    def select(self, i, j, k):
        """The cell (i, j, k), each index from 1."""
        for index, value in zip(self._index, (i, j, k)):
            index.value = value
        self.calls = 0

    def call_only(self):
        """One call of RXNS on the amounts already in place: the cost of the binding alone."""
        return self._call()

    def __call__(self, t, amounts):
        self._amounts[:] = amounts
        status = self._call()
        if status != 0:
            raise RuntimeError(f"RXNS returned {status} at time {t!r}")
        self.calls += 1
        # The integrators keep what they are given: each call gets an array of its own.
        return self._rates.copy()
