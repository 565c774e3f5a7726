#!/usr/bin/python3
"""The list-rule cases (cases.json) through a built offerscan against offerscan-sim.

usage: run_cases.py PROGRAM SIMULATOR SOURCE_DIR [WINE_RUN]

For each list of tests/fixtures: the numbers that reach the service, in order
(every one is served, so each gives a row and the result's first column is
exactly what was sent), the rows of the workbook of numbers without a row, the
lines on standard error; or the refusal, with exit status 1 and no file made.
With WINE_RUN the program is a Windows build run under Wine, and the list's
path is typed as a Windows path (Z: is the Linux root).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import openpyxl


def main():
    program, simulator, source = sys.argv[1:4]
    wine_run = sys.argv[4] if len(sys.argv) > 4 else None
    with open(os.path.join(source, "tests", "list_rules", "cases.json"), encoding="utf-8") as f:
        cases = json.load(f)
    with open(os.path.join(source, "examples", "scenario.json"), encoding="utf-8") as f:
        example = json.load(f)
    subscriber = next(iter(example["phones"].values()))
    numbers = {n for case in cases for n in case.get("numbers", [])}
    scenario = dict(example)
    scenario["phones"] = {n: subscriber for n in sorted(numbers)}

    failures = []
    with tempfile.TemporaryDirectory() as work:
        scenario_path = os.path.join(work, "scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario, f, ensure_ascii=False)
        log_path = os.path.join(work, "sim.log")
        with open(log_path, "w") as log:
            sim = subprocess.Popen([simulator, "--port", "0", "--scenario", scenario_path],
                                   stderr=log, stdout=subprocess.DEVNULL)
        try:
            url = None
            for _ in range(100):
                found = re.search(r"http://[0-9.]+:[0-9]+", open(log_path).read())
                if found:
                    url = found.group(0)
                    break
                time.sleep(0.1)
            if not url:
                sys.exit("the simulator gave no address: " + open(log_path).read())
            for case in cases:
                problems = run_case(case, program, wine_run, source, work, url,
                                    scenario["session"])
                print(("FAIL " if problems else "ok   ") + case["list"])
                for problem in problems:
                    print("     " + problem)
                failures += problems
        finally:
            sim.terminate()
            sim.wait()
    if failures:
        sys.exit("%d problems" % len(failures))


def rows_of(path):
    return [[("" if v is None else str(v)) for v in row]
            for row in openpyxl.load_workbook(path).active.iter_rows(values_only=True)]


def run_case(case, program, wine_run, source, work, url, session):
    # A folder per list, named with its extension: lists that differ only in
    # their kind (an .html and an .xml of the same sheet) stand side by side.
    folder = os.path.join(work, case["list"].replace(".", "_"))
    os.makedirs(folder)
    list_path = os.path.join(folder, case["list"])
    shutil.copy(os.path.join(source, "tests", "fixtures", case["list"]), list_path)
    typed = list_path
    command = [program]
    if wine_run:
        typed = "Z:" + list_path.replace("/", "\\")
        command = [wine_run, program]
    answers = "\n".join([typed, session, "流量", "5G", "月享"]) + "\n"
    env = dict(os.environ, OFFERSCAN_SERVICE_URL=url, OFFERSCAN_LANG="en")
    done = subprocess.run(command, input=answers.encode(), capture_output=True, env=env,
                          timeout=300)
    out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    problems = []
    made = sorted(name for name in os.listdir(folder) if name != case["list"])
    if "refusal" in case:
        if done.returncode != 1:
            problems.append("exit status %d, not 1" % done.returncode)
        if case["refusal"] not in out:
            problems.append("no refusal %r in standard output:\n%s" % (case["refusal"], out))
        if made:
            problems.append("files made: %s" % made)
        return problems
    if done.returncode != 0:
        problems.append("exit status %d:\n%s%s" % (done.returncode, out, err))
        return problems
    stem = case["list"].split(".")[0]
    results = [n for n in made if n.startswith(stem) and n.endswith(".xlsx") and "未写入" not in n]
    unwritten = [n for n in made if n.endswith(" 未写入.xlsx")]
    if len(results) != 1:
        return problems + ["no single result among %s" % made]
    sent = [row[0] for row in rows_of(os.path.join(folder, results[0]))[1:]]
    if sent != case["numbers"]:
        problems.append("numbers %s, not %s" % (sent, case["numbers"]))
    expected_unwritten = case.get("unwritten", [])
    got_unwritten = rows_of(os.path.join(folder, unwritten[0]))[1:] if unwritten else []
    if got_unwritten != expected_unwritten:
        problems.append("numbers without a row %s, not %s" % (got_unwritten, expected_unwritten))
    for line in case.get("stderr", []):
        if line not in err:
            problems.append("no %r on standard error:\n%s" % (line, err))
    for word in case.get("not_in_stderr", []):
        if word in err:
            problems.append("%r on standard error:\n%s" % (word, err))
    return problems


if __name__ == "__main__":
    main()
