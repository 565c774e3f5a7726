#!/usr/bin/python3
"""What a user would otherwise write: the workbook held in memory, one row
appended and the whole workbook saved after every row (openpyxl does not
fsync; that only flatters it). Prints the median seconds of one append+save at
each size given."""
import os
import statistics
import sys
import tempfile
import time

import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rows import HEADER, row  # noqa: E402


def median_save_seconds(n_rows, repeats, folder):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(HEADER)
    for i in range(n_rows):
        ws.append(row(i))
    path = os.path.join(folder, "openpyxl-%d.xlsx" % n_rows)
    times = []
    for k in range(repeats):
        start = time.perf_counter()
        ws.append(row(n_rows + k))
        wb.save(path)
        times.append(time.perf_counter() - start)
    return statistics.median(times), os.path.getsize(path)


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [1000, 10000, 100000]
    # Beside our files when bench/compare says where, so both write to one disk.
    with tempfile.TemporaryDirectory(dir=os.environ.get("OFFERSCAN_BENCH_DIR")) as folder:
        for n in sizes:
            repeats = 7 if n <= 1000 else 5 if n <= 10000 else 3
            seconds, size = median_save_seconds(n, repeats, folder)
            print("openpyxl_save rows=%d seconds=%.6f bytes=%d" % (n, seconds, size), flush=True)


if __name__ == "__main__":
    main()
