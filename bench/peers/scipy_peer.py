#!/usr/bin/python3
"""scipy's solve_ivp as a peer of chainhost, at equal accuracy, on one thread.

    scipy_peer.py --scenario FILE --chainhost PATH [--plugin PATH] [--cells N] ...

FILE is a chainhost scenario of cellchain (host_run_bench --write-scenarios=DIR writes the one
peer_bench measures, as DIR/cellchain.json). For each reference tolerance, `chainhost run
--threads 1` integrates the whole grid (timed from outside) and `chainhost verify` gives its
largest error against the analytic solution. Then each of scipy's methods integrates N cells
of the same grid through the same plug-in, loaded once with ctypes, at the loosest tolerance
(half-decade steps from 100 times looser than chainhost's) whose error is no larger than
chainhost's: found on a sample of those cells, confirmed on all N (one step tighter if they
miss it). Python takes hundreds of times as long as chainhost per cell, so only N cells are
integrated, spread over the grid; their time per cell is extrapolated to the whole grid, and
printed as such.

Errors are |computed - analytic| / max(|analytic|, 1e-3), the analytic solution being this
script's own (exact_chain.py), checked against chainhost's on a few cells before anything is
measured. Exit status: 0; 1 when the check fails, a run fails or (with --fail-above) an error
exceeds the bound; 2 for bad arguments; 77 when scipy or numpy is missing.
"""

import argparse
import json
import math
import re
import subprocess
import sys
import tempfile
import time
import timeit
from dataclasses import dataclass
from pathlib import Path

try:
    import numpy as np
    from scipy.integrate import BDF, LSODA, RK45, solve_ivp
except ImportError as missing:
    print(f"scipy_peer: not measured: {missing.name} is missing "
          "(Debian: apt-get install python3-scipy python3-numpy)", file=sys.stderr)
    sys.exit(77)

from exact_chain import ExactChain
from rxns_ctypes import CellRates, load_library

# As in peer_bench: amounts below 1e-3 of a unit count by their absolute error, and every
# program's atol is its rtol times this floor.
ERROR_FLOOR = 1e-3
METHODS = {"RK45": RK45, "LSODA": LSODA, "BDF": BDF}


class Failure(Exception):
    pass


# ---- the scenario -------------------------------------------------------------------------

@dataclass
class Scenario:
    document: dict
    grid: tuple
    host_constants: list
    k3: list
    k4: list
    amounts: list
    divisors: list
    times: list

    @property
    def cell_count(self):
        return self.grid[0] * self.grid[1] * self.grid[2]

    def cell_index(self, cell):
        """(i, j, k) from 1 of the cell numbered `cell` from 0, axis 1 fastest."""
        n1, n2, _ = self.grid
        return cell % n1 + 1, cell // n1 % n2 + 1, cell // (n1 * n2) + 1

    def exact(self, cell):
        k1, k2, y2, y3, y4 = self.host_constants
        return ExactChain((k1, k2, self.k3[cell], self.k4[cell]), (y2, y3, y4), self.divisors,
                          self.amounts)

    def with_tolerance(self, rtol):
        document = dict(self.document, rtol=rtol, atol=rtol * ERROR_FLOOR)
        return document

    def one_cell(self, cell, rtol):
        """The scenario of this cell alone, as a file's JSON."""
        document = self.with_tolerance(rtol)
        document.update(grid=[1, 1, 1], cell_values={"k3": [self.k3[cell]], "k4": [self.k4[cell]]})
        document.pop("output_cells", None)
        return document


def output_times(end_time, interval):
    """The output times chainhost uses (chainhost/engine/output_times.cpp)."""
    steps = round(end_time / interval)
    if steps >= 1 and abs(steps * interval - end_time) <= 1e-9 * end_time:
        return [m * end_time / steps for m in range(steps)] + [end_time]
    times = []
    m = 0
    while m * interval < end_time:
        times.append(m * interval)
        m += 1
    return times + [end_time]


def read_scenario(path):
    document = json.loads(Path(path).read_text())
    if "chain_constants" in document:
        raise Failure(f"{path}: a scenario of cellchain is needed (its constants come from "
                      "host_constants and cell_values)")
    grid = tuple(document["grid"])
    cells = grid[0] * grid[1] * grid[2]

    def per_cell(value):  # one number for every cell, or one per cell
        if isinstance(value, (int, float)):
            return [float(value)] * cells
        return list(map(float, value))

    values = document["cell_values"]
    return Scenario(document=document, grid=grid,
                    host_constants=list(map(float, document["host_constants"])),
                    k3=per_cell(values["k3"]), k4=per_cell(values["k4"]),
                    amounts=list(map(float, document["amounts"])),
                    divisors=list(map(float, document["divisors"])),
                    times=output_times(float(document["end_time"]),
                                       float(document["output_interval"])))


def spread_cells(scenario, count):
    """`count` cells spread over the grid: every s-th from the first, s >= cells / count
    sharing no factor with n1, so that the cells visit every position along axis 1 (k3 varies
    along it) rather than one column of the grid."""
    total = scenario.cell_count
    count = min(count, total)
    stride = max(1, total // count)
    while stride > 1 and math.gcd(stride, scenario.grid[0]) != 1:
        stride += 1
    return [(n * stride) % total for n in range(count)]


def relative_error(computed, exact):
    """The largest error of one cell's amounts over every species and output time."""
    largest = 0.0
    for row_computed, row_exact in zip(computed, exact):
        for c, e in zip(row_computed, row_exact):
            error = abs(c - e) / max(abs(e), ERROR_FLOOR)
            if math.isnan(error):
                return math.inf  # a failed integration is the worst error there is
            largest = max(largest, error)
    return largest


# ---- chainhost as its users run it --------------------------------------------------------

VERIFY_LINE = re.compile(
    r"largest relative error (\S+), species (\d) in cell \((\d+), (\d+), (\d+)\) at time "
    r"(\S+):\n  computed (\S+), analytic (\S+)")


class Chainhost:
    def __init__(self, program, work):
        self.program, self.work = str(program), Path(work)

    def _file(self, name, document):
        path = self.work / f"{name}.json"
        path.write_text(json.dumps(document) + "\n")
        return path

    def run(self, name, document):
        """Seconds of `chainhost run --threads 1`, and its concentrations.csv as rows."""
        path, out = self._file(name, document), self.work / f"{name}-out"
        start = time.perf_counter()
        ran = subprocess.run([self.program, "run", str(path), "--threads", "1", "--out", str(out)],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        if ran.returncode != 0:
            raise Failure(f"chainhost run {path} exited with status {ran.returncode}: {ran.stderr}")
        return seconds, (out / "concentrations.csv").read_text().splitlines()

    def verify(self, name, document):
        """chainhost verify's largest error and where it is: (error, species from 0, cell
        index, time, computed, analytic)."""
        path = self._file(name, document)
        verified = subprocess.run([self.program, "verify", str(path), "--threads", "1"],
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL)
        found = VERIFY_LINE.search(verified.stdout)
        # Status 1 is an error over verify's tolerance: measured here, not judged.
        if verified.returncode not in (0, 1) or not found:
            raise Failure(f"chainhost verify {path} exited with status {verified.returncode}:\n"
                          f"{verified.stdout}{verified.stderr}")
        g = found.groups()
        return (float(g[0]), int(g[1]) - 1, (int(g[2]), int(g[3]), int(g[4])), float(g[5]),
                float(g[6]), float(g[7]))


def check_analytic(scenario, chainhost, cells):
    """This script's analytic solution against chainhost's, on a few cells each run alone: the
    analytic value `chainhost verify` prints (where its error is largest, at two tolerances)
    to within 1e-13, and every amount of `chainhost run` at rtol 1e-12 to within 1e-9."""
    largest_analytic = largest_run = 0.0
    points = values = 0
    for cell in cells:
        exact = scenario.exact(cell)
        for rtol in (1e-6, 1e-9):
            _, species, _, t, _, analytic = chainhost.verify("check", scenario.one_cell(cell, rtol))
            ours = exact.at(t)[species]
            difference = abs(ours - analytic) / max(abs(analytic), 1e-300)
            largest_analytic = max(largest_analytic, difference)
            points += 1
            if not difference <= 1e-13:
                raise Failure(f"analytic solution: cell {scenario.cell_index(cell)}, species "
                              f"{species + 1}, time {t:g}: chainhost {analytic!r}, this script "
                              f"{ours!r}")
        _, rows = chainhost.run("check", scenario.one_cell(cell, 1e-12))
        for row in rows[1:]:
            fields = row.split(",")
            t, computed = float(fields[0]), list(map(float, fields[4:8]))
            difference = relative_error([computed], [exact.at(t)])
            largest_run = max(largest_run, difference)
            values += 4
            if not difference <= 1e-9:
                raise Failure(f"analytic solution: cell {scenario.cell_index(cell)}, time {t:g}: "
                              f"chainhost run at rtol 1e-12 gives {computed}, this script "
                              f"{exact.at(t)}")
    print(f"analytic solution checked on {len(cells)} cells: {points} values against chainhost "
          f"verify's analytic ones (largest relative difference {largest_analytic:.2g}), "
          f"{values} against chainhost run at rtol 1e-12 ({largest_run:.2g})")


def check_cells(scenario):
    """The first and last cells, one from the middle, and the first whose k3 / d3 equals
    k1 / d1 (two equal rates), if any."""
    k1, d3, d1 = scenario.host_constants[0], scenario.divisors[2], scenario.divisors[0]
    cells = [0, scenario.cell_count // 2, scenario.cell_count - 1]
    equal = next((c for c in range(scenario.cell_count) if scenario.k3[c] / d3 == k1 / d1), None)
    if equal is not None:
        cells.append(equal)
    return sorted(set(cells))


# ---- scipy --------------------------------------------------------------------------------

@dataclass
class Run:
    seconds: float = 0.0  # solve_ivp alone, summed over the cells
    cells: int = 0
    error: float = 0.0
    calls: int = 0  # RXNS calls, finite-difference Jacobians included
    steps: int = 0


def counted(solver):
    """The solver class, counting the steps solve_ivp takes with it."""
    class Counted(solver):
        steps = 0

        def step(self):
            message = super().step()
            Counted.steps += 1
            return message
    return Counted


class Peer:
    def __init__(self, scenario, plugin):
        self.scenario = scenario
        self.rates = CellRates(load_library(plugin), scenario.grid, scenario.host_constants,
                               scenario.divisors, scenario.k3 + scenario.k4)
        self._exact = {}

    def exact(self, cell):
        """The analytic amounts of a cell at every output time after the first."""
        if cell not in self._exact:
            chain = self.scenario.exact(cell)
            self._exact[cell] = [chain.at(t) for t in self.scenario.times[1:]]
        return self._exact[cell]

    def integrate(self, method, cells, rtol):
        solver = counted(METHODS[method])
        times = self.scenario.times
        run = Run()
        for cell in cells:
            self.rates.select(*self.scenario.cell_index(cell))
            solver.steps = 0
            start = time.perf_counter()
            solution = solve_ivp(self.rates, (times[0], times[-1]), self.scenario.amounts,
                                 method=solver, t_eval=times, rtol=rtol, atol=rtol * ERROR_FLOOR)
            run.seconds += time.perf_counter() - start
            if solution.status != 0:
                raise Failure(f"scipy {method} failed in cell {self.scenario.cell_index(cell)} at "
                              f"rtol {rtol:g}: {solution.message}")
            run.cells += 1
            run.calls += self.rates.calls
            run.steps += solver.steps
            run.error = max(run.error, relative_error(solution.y.T[1:], self.exact(cell)))
        return run


def ladder(reference_rtol):
    """Tolerances from 100 times looser than the reference to 10^4 times tighter, in
    half-decades, as peer_bench has them."""
    rungs = [reference_rtol * 10 ** (h / 2) for h in range(4, -9, -1)]
    return [r for r in rungs if 1e-13 <= r <= 1e-2]


def matched(peer, method, reference_rtol, target, sample, cells):
    rungs = ladder(reference_rtol)
    chosen = len(rungs) - 1
    for r, rtol in enumerate(rungs):
        if peer.integrate(method, sample, rtol).error <= target:
            chosen = r
            break
    while True:
        run = peer.integrate(method, cells, rungs[chosen])
        if run.error <= target or chosen + 1 == len(rungs):
            return rungs[chosen], run
        chosen += 1


# ---- what bounds the figures --------------------------------------------------------------

def binding_costs(peer):
    """Seconds of one RXNS call through ctypes alone, and of the whole right-hand side solve_ivp
    calls (amounts copied in, the call, the rates copied out)."""
    rates = peer.rates
    rates.select(*peer.scenario.cell_index(0))
    amounts = np.array(peer.scenario.amounts)
    repeats = 100_000
    call = min(timeit.repeat(rates.call_only, number=repeats, repeat=3)) / repeats
    rhs = min(timeit.repeat(lambda: rates(0.0, amounts), number=repeats, repeat=3)) / repeats
    return call, rhs


def number(value):
    return f"{value:.3g}"


@dataclass
class Row:
    """One program's line of one comparison: chainhost's (run is None) or a scipy method's."""
    reference_rtol: float  # chainhost's tolerance, which names the comparison
    program: str
    rtol: float  # the tolerance the program was given
    error: float
    chainhost_seconds: float  # chainhost's run in the same comparison
    run: Run = None


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scenario", required=True, help="chainhost scenario file of cellchain")
    parser.add_argument("--chainhost", required=True, help="the chainhost program")
    parser.add_argument("--plugin", help="the plug-in (default: cellchain.so beside chainhost)")
    parser.add_argument("--cells", type=int, default=150, help="cells scipy integrates")
    parser.add_argument("--sample-cells", type=int, default=20,
                        help="of those, cells for finding each method's tolerance")
    parser.add_argument("--rtols", default="1e-6,1e-10", help="chainhost's tolerances")
    parser.add_argument("--methods", default="RK45,LSODA,BDF", help="scipy's methods")
    parser.add_argument("--fail-above", type=float,
                        help="exit with status 1 if any method's error exceeds this")
    args = parser.parse_args(argv)
    rtols = [float(r) for r in args.rtols.split(",")]
    methods = args.methods.split(",")
    if (args.cells < 1 or args.sample_cells < 1 or any(m not in METHODS for m in methods)
            or any(not 1e-13 <= r <= 1e-2 for r in rtols)):
        parser.error("--cells and --sample-cells need >= 1, --rtols values in [1e-13, 1e-2], "
                     f"--methods some of {','.join(METHODS)}")
    chainhost_path = Path(args.chainhost)
    plugin = Path(args.plugin) if args.plugin else chainhost_path.parent / "cellchain.so"

    try:
        scenario = read_scenario(args.scenario)
        with tempfile.TemporaryDirectory(prefix="scipy-peer-") as work:
            chainhost = Chainhost(chainhost_path, work)
            check_analytic(scenario, chainhost, check_cells(scenario))
            # cellchain latches its constants on the first call: one scenario per process.
            peer = Peer(scenario, plugin)
            cells = spread_cells(scenario, args.cells)
            sample = cells[::max(1, len(cells) // args.sample_cells)][:args.sample_cells]
            rows = []
            for rtol in rtols:
                seconds, _ = chainhost.run("plain", scenario.with_tolerance(rtol))
                error = chainhost.verify("plain", scenario.with_tolerance(rtol))[0]
                rows.append(Row(rtol, "chainhost", rtol, error, seconds))
                for method in methods:
                    chosen, run = matched(peer, method, rtol, error, sample, cells)
                    rows.append(Row(rtol, f"scipy {method}", chosen, run.error, seconds, run))
            call_seconds, rhs_seconds = binding_costs(peer)
    except Failure as failure:
        print(f"scipy_peer: {failure}", file=sys.stderr)
        return 1

    print_table(scenario, len(cells), rows)
    print_bounds(rows, call_seconds, rhs_seconds)
    over = [f"{row.program} (chainhost rtol {row.reference_rtol:g}): {row.error:.3g}"
            for row in rows if row.run and args.fail_above is not None
            and not row.error <= args.fail_above]
    if over:
        print(f"scipy_peer: errors above {args.fail_above:g}: {'; '.join(over)}", file=sys.stderr)
        return 1
    return 0


def print_table(scenario, cells, rows):
    total = scenario.cell_count
    print(f"\nscipy's solve_ivp against chainhost, one thread: {total} cells for chainhost, "
          f"{cells} of them (spread over the grid) for scipy.\n"
          f"error = the largest |computed - analytic| / max(|analytic|, {ERROR_FLOOR:g}) over "
          "the cells integrated, species and output times;\nscipy at the loosest tolerance "
          "(half-decade steps) as accurate as chainhost on the whole grid.\n"
          "time: `chainhost run` as a process on every cell; scipy's solve_ivp alone, measured "
          f"per cell and x {total}: EXTRAPOLATED (x).")
    columns = "  {:<12} {:>8} {:>9} {:>9} {:>12} {:>10} {:>10} {:>11}"
    last_rtol = None
    for row in rows:
        if row.reference_rtol != last_rtol:
            print(f"\ncellchain, rtol {number(row.reference_rtol)}")
            print(columns.format("program", "rtol", "error", "ms/cell", "time s", "calls/cell",
                                 "steps/cell", "/ chainhost"))
            last_rtol = row.reference_rtol
        if row.run is None:
            print(columns.format(row.program, number(row.rtol), number(row.error),
                                 number(1e3 * row.chainhost_seconds / total),
                                 number(row.chainhost_seconds), "-", "-", "-"))
            continue
        per_cell = row.run.seconds / row.run.cells
        print(columns.format(row.program, number(row.rtol), number(row.error),
                             number(1e3 * per_cell), number(per_cell * total) + " (x)",
                             number(row.run.calls / row.run.cells),
                             number(row.run.steps / row.run.cells),
                             number(per_cell * total / row.chainhost_seconds)))


def print_bounds(rows, call_seconds, rhs_seconds):
    print(f"\nWhat bounds scipy: one RXNS call through ctypes {1e6 * call_seconds:.2f} us; the "
          "right-hand side solve_ivp calls (amounts in, RXNS,\nrates out) "
          f"{1e6 * rhs_seconds:.2f} us; the rest of a step is the solver's (solve_ivp's Python; "
          "LSODA's steps are Fortran,\ndriven from Python one step at a time).")
    for row in rows:
        if row.run is None or row.run.steps == 0:
            continue
        per_step = row.run.seconds / row.run.steps
        calls = row.run.calls / row.run.steps
        print(f"  {row.program} at rtol {number(row.rtol)}: {1e6 * per_step:.0f} us a step, "
              f"{calls:.2g} calls: the right-hand side {100 * calls * rhs_seconds / per_step:.0f}%,"
              f" the solver {1e6 * (per_step - calls * rhs_seconds):.0f} us")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
