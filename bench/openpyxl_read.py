#!/usr/bin/python3
"""Reading the first column of a phone list with openpyxl in read-only mode,
as a script would. Prints seconds, the number of entries and the peak RSS."""
import resource
import sys
import time

import openpyxl


def main():
    path = sys.argv[1]
    start = time.perf_counter()
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    phones = []
    for (cell,) in ws.iter_rows(min_col=1, max_col=1, values_only=True):
        if cell is None or cell == "":
            continue
        if isinstance(cell, float) and cell.is_integer():
            cell = int(cell)
        phones.append(str(cell))
    seconds = time.perf_counter() - start
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("openpyxl_read entries=%d seconds=%.6f peak_rss_kib=%d" % (len(phones), seconds, peak_kib))


if __name__ == "__main__":
    main()
