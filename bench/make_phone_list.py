#!/usr/bin/python3
"""Writes a phone list of N rows with xlsxwriter: even rows numbers, odd rows
texts, as a spreadsheet program would save such a list."""
import sys

import xlsxwriter


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    # The default mode keeps texts in the shared-strings part, as spreadsheet
    # programs do; constant_memory would write them inline.
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet()
    for i in range(n):
        if i % 2 == 0:
            ws.write_number(i, 0, 13800000000 + i)
        else:
            ws.write_string(i, 0, str(13900000000 + i))
    wb.close()


if __name__ == "__main__":
    main()
