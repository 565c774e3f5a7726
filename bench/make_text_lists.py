#!/usr/bin/python3
"""Writes the text, .xls and markup phone lists of the benchmarks: a .csv of N
rows with Python's csv module (UTF-8; a phone number and a Chinese name a row,
as a spreadsheet program saves such a list), an .xls of its first rows made
from it by LibreOffice headless, the way a back-office export reaches staff,
and the same rows as a web system's HTML-table export (a number, a name and a
region a row, GBK-declared templates aside: UTF-8) and as an Excel 2003 XML
workbook in Excel's own layout.

usage: make_text_lists.py csv PATH N
       make_text_lists.py xls CSV_PATH XLS_PATH
       make_text_lists.py html PATH N
       make_text_lists.py xml PATH N"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

NAMES = ["张三", "李四", "王五", "赵六"]


def write_csv(path, n):
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        for i in range(n):
            writer.writerow([str(13800000000 + i), NAMES[i % len(NAMES)]])


def write_xls(csv_path, xls_path):
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "list.csv")
        shutil.copy(csv_path, source)
        # Comma, double quote, UTF-8 (76), from line 1; column 1 as standard
        # (numbers, as an export holds them), column 2 as text.
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "p"),
                        "--headless", "--infilter=CSV:44,34,76,1,1/1/2/2", "--convert-to", "xls",
                        "--outdir", work, source], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.move(os.path.join(work, "list.xls"), xls_path)


def write_html(path, n):
    with open(path, "w", encoding="utf-8") as f:
        f.write('<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8">'
                '<title>export</title></head><body>\n<table border="1">\n')
        for i in range(n):
            f.write('<tr><td style="mso-number-format:\'\\@\'">%d</td><td>%s</td>'
                    "<td>北京</td></tr>\n" % (13800000000 + i, NAMES[i % len(NAMES)]))
        f.write("</table>\n</body></html>\n")


def write_xml(path, n):
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0"?>\n<?mso-application progid="Excel.Sheet"?>\n'
                '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"\n'
                ' xmlns:o="urn:schemas-microsoft-com:office:office"\n'
                ' xmlns:x="urn:schemas-microsoft-com:office:excel"\n'
                ' xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">\n'
                ' <Worksheet ss:Name="Sheet1">\n  <Table ss:ExpandedColumnCount="2" '
                'ss:ExpandedRowCount="%d" x:FullColumns="1" x:FullRows="1">\n' % n)
        for i in range(n):
            f.write('   <Row>\n    <Cell><Data ss:Type="Number">%d</Data></Cell>\n'
                    '    <Cell><Data ss:Type="String">%s</Data></Cell>\n   </Row>\n'
                    % (13800000000 + i, NAMES[i % len(NAMES)]))
        f.write("  </Table>\n </Worksheet>\n</Workbook>\n")


def main():
    if sys.argv[1] == "csv":
        write_csv(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "html":
        write_html(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "xml":
        write_xml(sys.argv[2], int(sys.argv[3]))
    else:
        write_xls(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
