#!/usr/bin/env python3
"""Writes register_map.txt, the expanded register map of the station as its register
documentation gives it, so that the program's compiled tables can be held against a source
they were not written from.

Usage: make_register_map.py DOCUMENTATION.md [OUTPUT]

DOCUMENTATION.md is the station's register documentation (Markdown). It holds the group
tables of the Data 1 map ("`mainGroups`, in table order") and of the Virtual map
("`virtualGroups`, in table order"), the field table in slices ("| Row | `offset` | ..."),
the repeat counts the KLP4 option sets ("Run-time patches by the `CB_KLP4` check box") and
the names of the value type codes ("Value type codes used below"). OUTPUT defaults to
register_map.txt beside this script.

Nothing here reads the program's sources: the point of the file is to be independent of them.
"""

import os
import re
import sys

DASH = "\u2013"  # the documentation writes register ranges with an en dash


def cells(line):
    """The cells of one Markdown table line, stripped."""
    line = line.strip()
    if not (line.startswith("|") and line.endswith("|")):
        raise ValueError("not a table line: " + line)
    return [c.strip() for c in line[1:-1].split("|")]


def table_after(lines, start):
    """The header and body rows of the first Markdown table at or after line `start`."""
    i = start
    while not lines[i].lstrip().startswith("|"):
        i += 1
    header = cells(lines[i])
    if not re.fullmatch(r"\|?[\s|:-]+\|?", lines[i + 1].strip()):
        raise ValueError("table without a rule line at line %d" % (i + 2))
    rows = []
    i += 2
    while i < len(lines) and lines[i].lstrip().startswith("|"):
        row = cells(lines[i])
        if len(row) != len(header):
            raise ValueError("line %d has %d cells, the header %d" % (i + 1, len(row), len(header)))
        rows.append(row)
        i += 1
    return header, rows, i


def find_line(lines, pattern, start=0):
    for i in range(start, len(lines)):
        if pattern in lines[i]:
            return i
    raise ValueError("not found in the documentation: " + pattern)


def leading_int(text):
    m = re.match(r"\s*(\d+)", text)
    if not m:
        raise ValueError("no number in cell: " + text)
    return int(m.group(1))


def unquote(text):
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise ValueError("name not in quotes: " + text)
    return text[1:-1]


GROUP_COLUMNS = ["#", "`baseAddress`", "`name`", "`fieldCount`", "`firstIndex`",
                 "`repeatCount`", "`firstField`", "`stride`", "Rows", "Registers"]
FIELD_COLUMNS = ["Row", "`offset`", "`name`", "`type`", "Writable"]


def read_groups(lines, lead_in):
    header, rows, _ = table_after(lines, find_line(lines, lead_in))
    if header != GROUP_COLUMNS:
        raise ValueError("unexpected group table columns: %r" % header)
    groups = []
    for n, row in enumerate(rows):
        if int(row[0]) != n:
            raise ValueError("group rows out of order at %s" % row[0])
        groups.append({
            "base": int(row[1]),
            "name": unquote(row[2]),
            "fieldCount": int(row[3]),
            "firstIndex": int(row[4]),
            "repeatCount": leading_int(row[5]),  # "50 (run-time: 50 or 100)" keeps the stored 50
            "firstField": int(row[6]),
            "stride": int(row[7]),
            "checkRows": int(row[8]),
            "checkRegisters": row[9],
        })
    return groups


def read_fields(lines):
    """Every slice of the field table, joined and checked to number its rows without gaps."""
    fields = {}
    i = find_line(lines, "`fieldTable`, grouped by the slices")
    end = find_line(lines, "**Algorithms**", i)
    while True:
        try:
            j = find_line(lines, "| Row | `offset` |", i)
        except ValueError:
            break
        if j > end:
            break
        header, rows, i = table_after(lines, j)
        if header != FIELD_COLUMNS:
            raise ValueError("unexpected field table columns: %r" % header)
        for row in rows:
            number = int(row[0])
            if number in fields:
                raise ValueError("field row %d given twice" % number)
            if row[4] not in ("yes", "no"):
                raise ValueError("field row %d: writable is %r" % (number, row[4]))
            fields[number] = {
                "offset": int(row[1]),
                "name": unquote(row[2]),
                "type": int(row[3]),
                "writable": row[4] == "yes",
            }
    if sorted(fields) != list(range(len(fields))):
        raise ValueError("field rows are not numbered 0..%d without gaps" % (len(fields) - 1))
    return [fields[n] for n in range(len(fields))]


def read_klp4_counts(lines):
    """{klp4: {main group number: repeat count}} from the table of the check box's patches."""
    header, rows, _ = table_after(lines, find_line(lines, "Run-time patches by the `CB_KLP4`"))
    groups = []
    for column in header[1:]:
        m = re.search(r"main group (\d+)", column)
        if not m:
            raise ValueError("patch column names no main group: " + column)
        groups.append(int(m.group(1)))
    counts = {}
    for row in rows:
        state = {"checked": True, "not checked": False}[row[0]]
        counts[state] = {g: int(c) for g, c in zip(groups, row[1:])}
    if set(counts) != {False, True}:
        raise ValueError("patch table does not give both states of the check box")
    return counts


def read_type_names(lines):
    line = lines[find_line(lines, "Value type codes used below")]
    names = {int(code): name for code, name in re.findall(r"(\d+) `(vt\w+)`", line)}
    if sorted(names) != list(range(13)):
        raise ValueError("value type names do not cover codes 0..12")
    return names


WIDE_TYPES = (3, 7)  # serial numbers and counters hold 32 bits in two registers


def expand(groups, fields, virtual):
    """Rows in grid order, (address, width, type code, writable), listed group by group so that
    the documentation's own row and register counts can be checked."""
    per_group = []
    for g in groups:
        records = 1 if virtual else g["repeatCount"]
        rows = []
        for j in range(records):
            for k in range(g["fieldCount"]):
                f = fields[g["firstField"] + k]
                stride = 0 if virtual else g["stride"] * j
                address = (g["base"] + f["offset"] + stride) & 0xFFFF
                width = 2 if f["type"] in WIDE_TYPES else 1
                rows.append((address, width, f["type"], f["writable"]))
        per_group.append(rows)
    return per_group


def check_against_counts(groups, per_group, label):
    """The group tables carry the rows and registers each group covers 'for checking'."""
    for n, (g, rows) in enumerate(zip(groups, per_group)):
        if len(rows) != g["checkRows"]:
            raise ValueError("%s group %d: %d rows, documented %d"
                             % (label, n, len(rows), g["checkRows"]))
        if rows:
            first = min(r[0] for r in rows)
            last = max(r[0] + r[1] - 1 for r in rows)
            covered = "%d%s%d" % (first, DASH, last)
        else:
            covered = "none"
        if covered != g["checkRegisters"]:
            raise ValueError("%s group %d: registers %s, documented %s"
                             % (label, n, covered, g["checkRegisters"]))


HEADER = """\
# The station's register map, expanded into grid rows: one line per row, in grid order.
#
# Generated from the station's documented register tables by make_register_map.py in this
# folder; do not edit by hand. Regenerate with
#   python3 tests/regmap/golden/make_register_map.py <register documentation>.md
#
# Columns: map, address of the first register, width in registers (1, or 2 for serial numbers
# and counters), value type, writable (w=1: the grid lets the value be edited and written).
# Maps: main/klp4=0 and main/klp4=1 are the Data 1 map without and with the KLP4 option
# (Universal-Module repeated 50 or 100 times, Modulverzeichnis 0 or 100 times); virtual is
# the map of the Virtual grid.
#
# Rows: main/klp4=0 {off}, main/klp4=1 {on}, virtual {virtual}.
"""


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        lines = f.read().splitlines()
    out_path = argv[2] if len(argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "register_map.txt")

    fields = read_fields(lines)
    main_groups = read_groups(lines, "`mainGroups`, in table order")
    virtual_groups = read_groups(lines, "`virtualGroups`, in table order")
    klp4_counts = read_klp4_counts(lines)
    type_names = read_type_names(lines)

    # The group table holds the counts without the option; the patch table must agree.
    for g, count in klp4_counts[False].items():
        if main_groups[g]["repeatCount"] != count:
            raise ValueError("main group %d stores %d, the unchecked box gives %d"
                             % (g, main_groups[g]["repeatCount"], count))
    check_against_counts(main_groups, expand(main_groups, fields, False), "main")
    check_against_counts(virtual_groups, expand(virtual_groups, fields, True), "virtual")

    maps = []
    for klp4 in (False, True):
        groups = [dict(g) for g in main_groups]
        for g, count in klp4_counts[klp4].items():
            groups[g]["repeatCount"] = count
        rows = [r for group in expand(groups, fields, False) for r in group]
        maps.append(("main/klp4=%d" % klp4, rows))
    maps.append(("virtual", [r for group in expand(virtual_groups, fields, True) for r in group]))

    text = [HEADER.format(off=len(maps[0][1]), on=len(maps[1][1]), virtual=len(maps[2][1]))]
    for label, rows in maps:
        for address, width, type_code, writable in rows:
            text.append("%-11s %5d %d %-13s w=%d\n"
                        % (label, address, width, type_names[type_code], int(writable)))
    with open(out_path, "w", encoding="ascii", newline="\n") as f:
        f.write("".join(text))
    for label, rows in maps:
        print("%s: %d rows" % (label, len(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
