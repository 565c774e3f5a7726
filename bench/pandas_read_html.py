#!/usr/bin/python3
"""Reading the first column of a web system's HTML-table export with pandas
read_html (lxml), as a script would: the first table, no header, column 0 as
text. Prints seconds, entries and the peak RSS."""
import resource
import sys
import time

import pandas


def main():
    path = sys.argv[1]
    start = time.perf_counter()
    frame = pandas.read_html(path, flavor="lxml", header=None, encoding="utf-8")[0]
    phones = [str(p) for p in frame[0].tolist() if str(p) != "" and str(p) != "nan"]
    seconds = time.perf_counter() - start
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("pandas_read_html entries=%d seconds=%.6f peak_rss_kib=%d" % (len(phones), seconds,
                                                                        peak_kib))


if __name__ == "__main__":
    main()
