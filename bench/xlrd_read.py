#!/usr/bin/python3
"""Reading the first column of an .xls phone list with xlrd, as a script
would: whole numbers as their digits. Prints seconds, entries and the peak
RSS."""
import resource
import sys
import time

import xlrd


def main():
    path = sys.argv[1]
    start = time.perf_counter()
    book = xlrd.open_workbook(path, on_demand=True)
    sheet = book.sheet_by_index(0)
    phones = []
    for value in sheet.col_values(0):
        if value == "":
            continue
        if isinstance(value, float) and value.is_integer():
            value = int(value)
        phones.append(str(value))
    seconds = time.perf_counter() - start
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("xlrd_read entries=%d seconds=%.6f peak_rss_kib=%d" % (len(phones), seconds, peak_kib))


if __name__ == "__main__":
    main()
