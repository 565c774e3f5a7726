#!/usr/bin/python3
"""Writes the text and .xls phone lists of the benchmarks: a .csv of N rows
with Python's csv module (UTF-8; a phone number and a Chinese name a row, as
a spreadsheet program saves such a list), and an .xls of its first rows made
from it by LibreOffice headless, the way a back-office export reaches staff.

usage: make_text_lists.py csv PATH N
       make_text_lists.py xls CSV_PATH XLS_PATH"""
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


def main():
    if sys.argv[1] == "csv":
        write_csv(sys.argv[2], int(sys.argv[3]))
    else:
        write_xls(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
