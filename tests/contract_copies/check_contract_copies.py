#!/usr/bin/env python3
"""Checks that every restatement of the RXNS contract agrees with include/decaychain/rxns.h on
the arguments' names, order and types: the header's own table and macro, the Fortran interface
a Fortran host compiles, and the copies in BINDING.txt and the README.

usage: check_contract_copies.py HEADER FORTRAN_INTERFACE BINDING_TXT README_MD
Prints each disagreement with its file and exits 1 if there is any."""
import re
import sys

failures = []


def fail(where, message):
    failures.append(f"{where}: {message}")


def c_parameters(text):
    """[(name, type)] of a C parameter list such as 'const int32_t *a, double *b'."""
    parameters = []
    for item in " ".join(text.replace("\\", " ").split()).split(","):
        match = re.fullmatch(r"\s*(const\s+)?(int32_t|double|void)\s*\*\s*(\w+)\s*", item)
        if not match:
            raise ValueError(f"cannot read C parameter '{item.strip()}'")
        parameters.append((match.group(3), (match.group(1) or "").strip() + " " + match.group(2) + " *"))
    return [(name, kind.strip()) for name, kind in parameters]


def header_contract(path):
    text = open(path).read()
    typedef = re.search(r"typedef int32_t\s*\(RXNS_CALL \*rxns_fn\)\((.*?)\);", text, re.S)
    routine = re.search(r"RXNS_EXPORT int32_t RXNS_CALL RXNS\((.*?)\);", text, re.S)
    macro = re.search(r"#define RXNS_PARAMETERS\s*\\\n(.*?)\n\n", text, re.S)
    if not (typedef and routine and macro):
        raise ValueError(f"{path}: rxns_fn, RXNS or RXNS_PARAMETERS not found")
    parameters = c_parameters(typedef.group(1))
    if len(parameters) != 15:
        fail(path, f"rxns_fn has {len(parameters)} parameters, not 15")
    for what, found in (("RXNS", routine), ("RXNS_PARAMETERS", macro)):
        if c_parameters(found.group(1)) != parameters:
            fail(path, f"{what}'s parameters differ from rxns_fn's")
    # The table: "#  name  type  meaning  may be null".
    rows = re.findall(r"^ \*\s+(\d+)\s+(\w+)\s+(int32|any|double\[[^\]]+\])(, written)?", text, re.M)
    names = [name for name, _ in parameters]
    if [int(row[0]) for row in rows] != list(range(1, 16)) or [row[1] for row in rows] != names:
        fail(path, f"the table's rows {[row[:2] for row in rows]} are not the 15 parameters in order")
    extents = {}
    for (_, name, kind, written), (_, c_type) in zip(rows, parameters):
        expected = {"const int32_t *": "int32", "const void *": "any"}.get(c_type, "double")
        if not kind.startswith(expected):
            fail(path, f"the table types {name} as {kind}, the prototype as {c_type}")
        if bool(written) != (c_type == "double *"):
            fail(path, f"the table and the prototype disagree on whether {name} is written")
        if kind.startswith("double["):
            extents[name] = [e.strip() for e in kind[7:-1].split(",")]
    return parameters, extents


# Array extents as the header writes them (n1 is the extent of axis 1, argument grid_extent_1).
def header_extent(extent):
    return re.sub(r"^n(\d)$", r"grid_extent_\1", extent)


def check_fortran(where, text, parameters, extents):
    """A Fortran interface body: the dummy arguments and their declarations."""
    text = re.sub(r"!.*", "", text)
    text = re.sub(r"&\s*\n\s*", " ", text)
    head = re.search(r"integer\(c_int32_t\) function (\w+)\(([^)]*)\)\s*bind\(C", text, re.I)
    if not head:
        fail(where, "no integer(c_int32_t) function ... bind(C) found")
        return
    arguments = [a.strip().lower() for a in head.group(2).split(",")]
    names = [name for name, _ in parameters]
    if arguments != names:
        fail(where, f"arguments {arguments}, expected the header's {names}")
    declared = {}
    for kind, intent, entities in re.findall(
            r"^\s*(integer\(c_int32_t\)|real\(c_double\)|type\(\*\)),\s*intent\((in|out)\)\s*::\s*(.*)$",
            text, re.M | re.I):
        for entity in re.findall(r"(\w+)(\([^)]*\))?", entities):
            dims = [d.strip().lower() for d in entity[1][1:-1].split(",")] if entity[1] else []
            declared[entity[0].lower()] = (kind.lower(), intent.lower(), dims)
    for name, c_type in parameters:
        if name not in declared:
            fail(where, f"{name} is not declared")
            continue
        kind, intent, dims = declared[name]
        wanted = {"const int32_t *": ("integer(c_int32_t)", "in"), "const void *": ("type(*)", "in"),
                  "const double *": ("real(c_double)", "in"), "double *": ("real(c_double)", "out")}[c_type]
        if (kind, intent) != wanted:
            fail(where, f"{name} is {kind}, intent({intent}); the header's {c_type} is "
                        f"{wanted[0]}, intent({wanted[1]})")
        wanted_dims = [header_extent(e) for e in extents.get(name, [])]
        if dims != wanted_dims:
            fail(where, f"{name} has extents {dims}, the header {wanted_dims}")


def check_binding_list(where, text, parameters, extents):
    """BINDING.txt's numbered list: '6 amounts(4)   7 rates(4) out ...'."""
    section = text.split("Arguments\n---------", 1)[-1].split("\n\n", 2)[1]
    items = re.findall(r"\b(\d+) (\w+)(\([^)]*\))?( out)?", section)
    names = [name for name, _ in parameters]
    if [int(i[0]) for i in items] != list(range(1, 16)) or [i[1] for i in items] != names:
        fail(where, f"the argument list {[i[:2] for i in items]} is not the header's {names}")
        return
    for (_, name, dims, out), (_, c_type) in zip(items, parameters):
        wanted_dims = [header_extent(e) for e in extents.get(name, [])]
        got_dims = [d.strip() for d in dims[1:-1].split(",")] if dims else []
        if got_dims != wanted_dims:
            fail(where, f"{name} has extents {got_dims}, the header {wanted_dims}")
        if bool(out) != (c_type == "double *"):
            fail(where, f"{name} is {'' if out else 'not '}marked out, the header's type is {c_type}")


def check_readme(where, text, parameters, extents):
    names = [name for name, _ in parameters]
    rows = re.findall(r"^\| (\d+) \| `(\w+)` \|", text, re.M)
    if [int(r[0]) for r in rows] != list(range(1, 16)) or [r[1] for r in rows] != names:
        fail(where, f"the routine's table lists {rows}, not the header's parameters in order")
    prototype = re.search(r"typedef int32_t \(\*rxns_fn\)\(.*?\n(.*?)\);", text, re.S)
    if not prototype:
        fail(where, "no C prototype of rxns_fn found")
    elif c_parameters(re.sub(r"/\*.*?\*/", "", prototype.group(1))) != parameters:
        fail(where, "the C prototype differs from the header's")
    fortran = re.search(r"```fortran\n(.*?)```", text, re.S)
    if not fortran:
        fail(where, "no Fortran interface block found")
    else:
        check_fortran(where + " (Fortran block)", fortran.group(1), parameters, extents)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    header, fortran, binding, readme = sys.argv[1:]
    parameters, extents = header_contract(header)
    check_fortran(fortran, open(fortran).read(), parameters, extents)
    binding_text = open(binding).read()
    check_binding_list(binding, binding_text, parameters, extents)
    block = re.search(r"abstract interface\n(.*?)end interface", binding_text, re.S)
    if block:
        check_fortran(binding + " (Fortran block)", block.group(1), parameters, extents)
    else:
        fail(binding, "no Fortran interface block found")
    check_readme(readme, open(readme).read(), parameters, extents)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"ok: {len(parameters)} arguments agree in {header}, {fortran}, {binding}, {readme}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
