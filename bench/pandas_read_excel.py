#!/usr/bin/python3
"""pandas.read_excel on a workbook's first sheet, first column as text: what
a script would do to get a phone list (openpyxl reads an .xlsx, odfpy an
.ods). Prints entries, seconds (the read alone, after imports) and peak RSS.

usage: pandas_read_excel.py LIST"""
import resource
import sys
import time

import pandas


def main():
    path = sys.argv[1]
    engine = "odf" if path.endswith(".ods") else "openpyxl"
    start = time.perf_counter()
    frame = pandas.read_excel(path, header=None, usecols=[0], dtype=str, keep_default_na=False,
                              engine=engine)
    phones = [p for p in frame[0].tolist() if p != ""]
    seconds = time.perf_counter() - start
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("pandas_read_excel entries=%d seconds=%.6f peak_rss_kib=%d" % (len(phones), seconds,
                                                                         peak_kib))


if __name__ == "__main__":
    main()
