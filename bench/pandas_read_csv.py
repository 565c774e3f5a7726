#!/usr/bin/python3
"""Reading the first column of a .csv phone list with pandas, as a script
would, told all it can know: only column 0, as text exactly as it stands, no
header, no NA guessing. Prints seconds, entries and the peak RSS."""
import resource
import sys
import time

import pandas


def main():
    path = sys.argv[1]
    start = time.perf_counter()
    frame = pandas.read_csv(path, header=None, usecols=[0], dtype=str, keep_default_na=False,
                            encoding="utf-8")
    phones = [p for p in frame[0].tolist() if p != ""]
    seconds = time.perf_counter() - start
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("pandas_read_csv entries=%d seconds=%.6f peak_rss_kib=%d" % (len(phones), seconds,
                                                                       peak_kib))


if __name__ == "__main__":
    main()
