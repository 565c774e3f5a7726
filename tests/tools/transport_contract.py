#!/usr/bin/env python3
"""The exchange's contract through the built program and the simulator, for
either build: transport_contract.py PROGRAM SIMULATOR SOURCE_DIR [WINE_RUN]

One run of three numbers, each with the real limits and the real pacing:
  - the first's activity search meets its kept-alive connection reset once the
    request is in: the simulator's log shows each query once (libcurl would
    send it again on a fresh connection), and that number alone is lost;
  - the second's lookup answers after 20 s and its activity search after 30 s,
    both past the 15 s low-speed window: the answers are taken and the number
    gets its row, without a pause;
  - the third's lookup answers with JSON nested deeper than the reader takes:
    that number alone is lost, "the answer could not be read", no banner.
The run finishes (exit status 0) without an expired-session pause.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

import openpyxl

RESET, LATE, DEEP = "13800000001", "13800000002", "13800000003"
SESSION = "transport-session"


def subscriber():
    activity = {"mkname": "5G流量月包", "mkcaseid": "A1", "cust_group_id": "G1",
                "channel_type": "01", "id_no": "9001"}
    means = {"means_name": "月享10GB", "means_id": "M1", "mkcaseid": "A1", "channel_type": "01"}
    record = {"CUST_NAME": "张三", "PROD_PRC_NAME": "5G畅享套餐", "OPEN_TIME": "20190301093000",
              "CUR_FEE": "1234"}
    profile = {"user_status_name": "正常", "three_avg_total_fee": "5678", "city_code": "城区",
               "area_code": "网格一", "grid_code": "微网格甲"}
    return {"phone": {"ok": record}, "activity": {"ok": [activity]}, "means": {"ok": [means]},
            "means_detail": {"ok": {}}, "details": {"ok": [profile]}}


def rows_of(path):
    return [[("" if v is None else str(v)) for v in row]
            for row in openpyxl.load_workbook(path).active.iter_rows(values_only=True)]


def main():
    program, simulator = sys.argv[1:3]
    wine_run = sys.argv[4] if len(sys.argv) > 4 else None
    reset, late, deep = subscriber(), subscriber(), subscriber()
    reset["activity"] = {"fault": "reset"}
    late["phone"]["delay_ms"] = 20000
    late["activity"]["delay_ms"] = 30000
    deep["phone"] = {"raw": '{"fail":false,"object":' + "[" * 600 + "]" * 600 + "}"}
    scenario = {"session": SESSION, "phones": {RESET: reset, LATE: late, DEEP: deep}}

    problems = []
    with tempfile.TemporaryDirectory() as work:
        scenario_path = os.path.join(work, "scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario, f, ensure_ascii=False)
        list_path = os.path.join(work, "phones.csv")
        with open(list_path, "w", encoding="utf-8") as f:
            f.write("\n".join([RESET, LATE, DEEP]) + "\n")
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
            typed, command = list_path, [program]
            if wine_run:
                typed, command = "Z:" + list_path.replace("/", "\\"), [wine_run, program]
            answers = "\n".join([typed, SESSION, "流量", "5G", "月享"]) + "\n"
            env = dict(os.environ, OFFERSCAN_SERVICE_URL=url, OFFERSCAN_LANG="en")
            done = subprocess.run(command, input=answers.encode(), capture_output=True, env=env,
                                  timeout=240)
        finally:
            sim.terminate()
            sim.wait()
        out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        log = open(log_path, encoding="utf-8", errors="replace").read()

        if done.returncode != 0:
            problems.append("exit status %d:\n%s%s" % (done.returncode, out, err))
        if "*****" in out or "登录状态过期" in out:
            problems.append("the expired-session banner was shown:\n" + out)
        asked = {name: len(re.findall(r"POST \S*%s " % path, log))
                 for name, path in [("lookup", "sBscUsrInfoQry"), ("activity", "fuzzyMkcaseQry")]}
        # Three lookups; the activity searches of the first and the second number.
        if asked != {"lookup": 3, "activity": 2}:
            problems.append("queries sent %s, not each once:\n%s" % (asked, log))
        made = os.listdir(work)
        results = [n for n in made if n.startswith("phones2") and "未写入" not in n]
        unwritten = [n for n in made if n.endswith(" 未写入.xlsx")]
        if len(results) != 1 or len(unwritten) != 1:
            problems.append("files made: %s" % made)
        else:
            sent = [row[0] for row in rows_of(os.path.join(work, results[0]))[1:]]
            if sent != [LATE]:
                problems.append("rows for %s, not for %s alone" % (sent, LATE))
            lost = {row[0]: row[1:] for row in rows_of(os.path.join(work, unwritten[0]))[1:]}
            if sorted(lost) != [RESET, DEEP]:
                problems.append("numbers without a row: %s" % lost)
            elif not lost[DEEP][1].startswith("无法读取应答"):
                problems.append("the deep answer recorded as %s" % lost[DEEP])
            elif not lost[RESET][1].startswith("连接中断"):
                problems.append("the reset recorded as %s" % lost[RESET])
    for problem in problems:
        print(problem)
    if problems:
        sys.exit("%d problems" % len(problems))
    print("each query sent once; the late answer taken; the deep answer that number's alone")


if __name__ == "__main__":
    main()
