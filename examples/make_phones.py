#!/usr/bin/python3
"""Writes examples/phones.xlsx, the demo's phone list, beside this script.

The numbers match examples/scenario.json. Spreadsheets hold phone numbers both
ways, so some go in as numeric cells and some as text cells. Run with the
system python (/usr/bin/python3), which has python3-xlsxwriter.
"""
import datetime
import os

import xlsxwriter

# (number, stored as text?) in list order; 13600136008 is unknown to the scenario.
PHONES = [
    ("13800138001", False),
    ("13800138002", True),
    ("13900139004", False),
    ("13800138003", True),
    ("13900139005", False),
    ("13700137006", True),
    ("13700137007", False),
    ("13600136008", True),
    ("13800138009", False),
]


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "phones.xlsx")
    workbook = xlsxwriter.Workbook(path)
    # A fixed creation time keeps the file identical from run to run.
    workbook.set_properties({"created": datetime.datetime(2024, 1, 1)})
    sheet = workbook.add_worksheet("Sheet1")
    sheet.set_column(0, 0, 16)
    for row, (number, as_text) in enumerate(PHONES):
        if as_text:
            sheet.write_string(row, 0, number)
        else:
            sheet.write_number(row, 0, int(number))
    workbook.close()


if __name__ == "__main__":
    main()
