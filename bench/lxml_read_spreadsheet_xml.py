#!/usr/bin/python3
"""Reading column A of an Excel 2003 XML workbook with lxml's iterparse, as a
script would (pandas has no reader of this format): the first worksheet's
rows, the first cell of each unless ss:Index moves it. Prints seconds,
entries and the peak RSS."""
import resource
import sys
import time

from lxml import etree

SS = "{urn:schemas-microsoft-com:office:spreadsheet}"


def main():
    path = sys.argv[1]
    start = time.perf_counter()
    phones = []
    for _, row in etree.iterparse(path, tag=SS + "Row"):
        cell = row.find(SS + "Cell")
        if cell is not None and cell.get(SS + "Index") in (None, "1"):
            data = cell.find(SS + "Data")
            if data is not None and data.text:
                phones.append(data.text)
        row.clear()
    seconds = time.perf_counter() - start
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("lxml_read_spreadsheet_xml entries=%d seconds=%.6f peak_rss_kib=%d"
          % (len(phones), seconds, peak_kib))


if __name__ == "__main__":
    main()
