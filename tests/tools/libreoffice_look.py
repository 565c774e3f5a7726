#!/usr/bin/python3
"""How LibreOffice shows the active sheet of a workbook when it opens it:
libreoffice_look.py WORKBOOK SCRATCH_FOLDER

Starts LibreOffice headless with a profile in SCRATCH_FOLDER, loads the file
into a hidden view through UNO (python3-uno) and prints JSON: whether panes
are frozen and at which row, whether the cells of rows 1 and 2 are bold, the
column widths (1/100 mm) and the cell texts. A command-line conversion cannot
tell this: without a view LibreOffice neither reports nor saves a frozen pane,
whoever wrote the file.
"""
import json
import os
import signal
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue

BOLD = 150.0  # com.sun.star.awt.FontWeight.BOLD


def main():
    source, work = sys.argv[1], sys.argv[2]
    pipe = "offerscan_look_%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "-env:UserInstallation=" + uno.systemPathToFileUrl(os.path.join(work, "lo")),
         "--headless", "--invisible", "--norestore", "--nologo",
         "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        context = None
        deadline = time.monotonic() + 120
        while context is None:
            try:
                context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            except Exception:
                if time.monotonic() > deadline or office.poll() is not None:
                    sys.exit("LibreOffice did not start")
                time.sleep(0.1)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop",
                                                                   context)
        hidden = PropertyValue()
        hidden.Name, hidden.Value = "Hidden", True
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)),
                                           "_blank", 0, (hidden,))
        if doc is None:
            sys.exit("LibreOffice could not open " + source)
        controller = doc.getCurrentController()
        sheet = controller.getActiveSheet()
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.getRangeAddress()
        columns, rows = end.EndColumn + 1, end.EndRow + 1
        print(json.dumps({
            "frozen": bool(controller.hasFrozenPanes()),
            "split_row": controller.getSplitRow(),
            "split_column": controller.getSplitColumn(),
            "bold": [sheet.getCellByPosition(c, 0).CharWeight >= BOLD for c in range(columns)],
            "bold_row2": [sheet.getCellByPosition(c, 1).CharWeight >= BOLD for c in range(columns)],
            "widths": [sheet.getColumns().getByIndex(c).Width for c in range(columns)],
            "rows": [[sheet.getCellByPosition(c, r).getString() for c in range(columns)]
                     for r in range(rows)],
        }, ensure_ascii=False))
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes down with LibreOffice
    finally:
        # soffice is a launcher: the office runs in a child of its own, so
        # the whole group goes.
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(office.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    main()
