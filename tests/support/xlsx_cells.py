#!/usr/bin/env python3
"""Prints the cells of a workbook's first sheet as openpyxl reads them, one JSON row a line.

Each cell is [kind, value, number format]: kind "s" text, "n" number, "d" date, "" empty. A workbook
openpyxl refuses ends the script with its reason on standard error and exit code 1.
"""
import json
import sys

import openpyxl


def cell(c):
    if c.value is None:
        return ["", "", c.number_format]
    if c.is_date:
        return ["d", c.value.isoformat(), c.number_format]
    if isinstance(c.value, (int, float)):
        return ["n", repr(c.value), c.number_format]
    return ["s", str(c.value), c.number_format]


def main():
    try:
        book = openpyxl.load_workbook(sys.argv[1])
    except Exception as e:  # the reason is the answer: a damaged file
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        return 1
    sheet = book.worksheets[0]
    for row in sheet.iter_rows():
        print(json.dumps([cell(c) for c in row], ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
