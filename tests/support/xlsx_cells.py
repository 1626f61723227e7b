#!/usr/bin/env python3
"""Prints the cells of a workbook's first sheet as openpyxl reads them, one JSON row a line.

The first line is {"sheet": name, "widths": {column letter: width}} (the widths set in the file).
Each cell is [kind, value, number format, bold]: kind "s" text, "n" number, "d" date, "" empty. A
workbook that Python's zipfile finds damaged (a member's CRC) or that openpyxl refuses ends the
script with its reason on standard error and exit code 1.
"""
import json
import sys
import zipfile

import openpyxl


def cell(c):
    bold = bool(c.font and c.font.b)
    if c.value is None:
        return ["", "", c.number_format, bold]
    if c.is_date:
        return ["d", c.value.isoformat(), c.number_format, bold]
    if isinstance(c.value, (int, float)):
        return ["n", repr(c.value), c.number_format, bold]
    return ["s", str(c.value), c.number_format, bold]


def main():
    try:
        with zipfile.ZipFile(sys.argv[1]) as z:
            bad = z.testzip()
        if bad is not None:
            raise zipfile.BadZipFile("member %s is damaged" % bad)
        book = openpyxl.load_workbook(sys.argv[1])
    except Exception as e:  # the reason is the answer: a damaged file
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        return 1
    sheet = book.worksheets[0]
    widths = {k: d.width for k, d in sheet.column_dimensions.items() if d.customWidth}
    print(json.dumps({"sheet": sheet.title, "widths": widths}, ensure_ascii=False))
    for row in sheet.iter_rows():
        print(json.dumps([cell(c) for c in row], ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
