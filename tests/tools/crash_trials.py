#!/usr/bin/python3
"""Crash trials of the result workbook's save, driven through offerscan-save-driver.

  kill   random SIGKILLs of a driver that appends and saves rows without end;
         after each: the file opens with our reader and openpyxl, holds R or
         R+1 rows for R reported saves, in order and without repeats, at most
         one new stray temporary file, and the next trial's saves go on there.
  sweep  for each size, one save killed at the N-th call of each of the
         write, flush, close and rename system calls (strace), N = 1, 2, ...
         until the save completes: the file is the previous one byte for byte
         or the complete new one.

--book unwritten runs both tables on the workbook of numbers without a row
(offerscan-save-driver note), which is saved the same way.

  runs   whole runs of offerscan-killable (--driver) against offerscan-sim
         (--sim), killed at named points and at random moments, each followed
         by a second run in the same folder whose own list is missing: the
         first run's result plus its " 未写入" workbook must hold every number
         of its list exactly once; a list edited in between gets no rows and
         its lock goes; a live run's lock is left alone; a run whose standard
         output is closed early writes its account and exits with 1. With
         --wine (scripts/win64/wine-run) the driver is the Windows build and
         random kills use taskkill /F.

Prints one summary line per table and exits with 1 when any check failed.
"""
import argparse
import glob
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SWEEP_CALLS = ["write", "pwrite64", "fsync", "fdatasync", "close", "rename", "renameat",
               "renameat2", "unlink", "ftruncate"]


BOOKS = {"result": ("result.xlsx", "append"), "unwritten": ("result 未写入.xlsx", "note")}
BOOK = BOOKS["result"]


def temps(folder):
    return sorted(glob.glob(os.path.join(glob.escape(folder), BOOK[0] + ".tmp-*")))


def check_rows(driver, path):
    """Rows our reader finds in order, or None when the file is not a whole workbook."""
    run = subprocess.run([driver, "check", path], capture_output=True, text=True)
    if run.returncode != 0:
        return None
    return int(run.stdout.split()[1])


def openpyxl_rows(path):
    import openpyxl
    try:
        wb = openpyxl.load_workbook(path, read_only=True)
        rows = [r[0] for r in wb.active.iter_rows(values_only=True)]
        wb.close()
    except Exception:
        return None
    return len(rows) - 1


def kill_trials(driver, trials, seed):
    rng = random.Random(seed)
    folder = tempfile.mkdtemp(prefix="offerscan-kill-")
    target = os.path.join(folder, BOOK[0])
    corrupt = lost = extra = stray_over = failures = 0
    strays = 0
    reported_total = 0
    kill_during_save = 0
    try:
        for trial in range(trials):
            before_temps = set(temps(folder))
            proc = subprocess.Popen([driver, BOOK[1], target, "100000000"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # Most kills land a few saves in, at any moment of the cycle.
            wait_saves = rng.randint(0, 3)
            last = None
            for _ in range(wait_saves):
                line = read_line(proc.stdout).decode()
                if not line:
                    break
                last = int(line.split()[1])
            time.sleep(rng.uniform(0, 0.05))
            proc.kill()
            rest, err = proc.communicate()
            for line in rest.splitlines():
                last = int(line.split()[1])
            if err.strip():
                print(f"trial {trial}: driver said {err.strip()}")
                failures += 1
            held = check_rows(driver, target) if os.path.exists(target) else 0
            if last is None:
                # Nothing reported this trial: the file holds what the earlier
                # trials reported, or one row more.
                last = reported_total
            reported_total = max(reported_total, last)
            if held is None or openpyxl_rows(target) != held:
                corrupt += 1
                print(f"trial {trial}: corrupt file")
                shutil.copy(target, target + f".corrupt-{trial}")
                break
            if held < last:
                lost += last - held
                print(f"trial {trial}: {last} reported, {held} held")
            elif held > last + 1:
                extra += 1
                print(f"trial {trial}: {last} reported, {held} held")
            if held == last + 1:
                kill_during_save += 1
            reported_total = held
            new_temps = set(temps(folder)) - before_temps
            strays += len(new_temps)
            if len(new_temps) > 1:
                stray_over += 1
        # The next run in the same folder saves past every leftover.
        run = subprocess.run([driver, BOOK[1], target, "1"], capture_output=True, text=True)
        held = check_rows(driver, target)
        next_ok = run.returncode == 0 and held == reported_total + 1
        if not next_ok:
            failures += 1
            print(f"next save after the trials: status {run.returncode}, {held} rows, "
                  f"{reported_total + 1} expected: {run.stderr.strip()}")
        print(f"kill ({BOOK[0]}): {trials} trials, {corrupt} corrupt files, {lost} rows lost, "
              f"{extra} with more than one unreported row, {kill_during_save} kills between "
              f"a save's write and its report, {strays} stray temporary files "
              f"({stray_over} trials with more than one), final file {reported_total + 1} rows, "
              f"next save {'ok' if next_ok else 'FAILED'}")
        return corrupt + lost + extra + stray_over + failures == 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def sweep(driver, sizes):
    ok = True
    for size in sizes:
        folder = tempfile.mkdtemp(prefix="offerscan-sweep-")
        target = os.path.join(folder, BOOK[0])
        try:
            subprocess.run([driver, "build", target, str(size)], check=True)
            with open(target, "rb") as f:
                previous = f.read()
            kills = {}
            old = new = bad = 0
            for call in SWEEP_CALLS:
                n = 1
                while True:
                    for t in temps(folder):
                        os.unlink(t)
                    with open(target, "wb") as f:
                        f.write(previous)
                    run = subprocess.run(
                        ["strace", "-f", "-o", "/dev/null", "-e",
                         f"inject={call}:signal=KILL:when={n}", driver, BOOK[1], target, "1"],
                        capture_output=True, text=True)
                    killed = run.returncode != 0
                    with open(target, "rb") as f:
                        now = f.read()
                    if now == previous:
                        old += killed
                    elif check_rows(driver, target) == size + 1:
                        new += killed
                    else:
                        bad += 1
                        print(f"size {size}: kill at {call} #{n}: neither file")
                    if not killed:
                        break
                    n += 1
                kills[call] = n - 1
            counted = ", ".join(f"{c} {k}" for c, k in kills.items() if k)
            print(f"sweep ({BOOK[0]}): {size} rows: {sum(kills.values())} kills ({counted}): "
                  f"{old} previous file, {new} complete new file, {bad} neither")
            ok = ok and bad == 0
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    return ok


def start_sim(sim, folder, scenario):
    path = os.path.join(folder, "scenario.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scenario, f, ensure_ascii=False)
    log = open(os.path.join(folder, "sim.log"), "w+")
    proc = subprocess.Popen([os.path.abspath(sim), "--port", "0", "--scenario", path], stderr=log)
    for _ in range(100):
        log.seek(0)
        found = re.search(r"http://[0-9.]*:[0-9]*", log.read())
        if found:
            return proc, found.group(0)
        time.sleep(0.1)
    proc.kill()
    raise RuntimeError("the simulator did not start")


def good_subscriber():
    return {"phone": {"ok": {"CUST_NAME": "张三", "PROD_PRC_NAME": "5G套餐",
                             "OPEN_TIME": "20190301093000", "CUR_FEE": "1234"}},
            "activity": {"ok": [{"mkname": "5G流量月包", "mkcaseid": "A1", "cust_group_id": "G1",
                                 "channel_type": "01", "id_no": "9001"}]},
            "means": {"ok": [{"means_name": "月享10GB", "means_id": "M1", "mkcaseid": "A1",
                              "channel_type": "01"}]},
            "means_detail": {"ok": {}},
            "details": {"ok": [{"user_status_name": "正常", "three_avg_total_fee": "5678",
                                "city_code": "城区", "area_code": "网格一",
                                "grid_code": "微网格甲"}]}}


def read_line(pipe):
    """One line from the pipe, a byte at a time: a buffered readline may take
    in what follows the line too, and communicate() reads the pipe itself, so
    that part of the output would be lost."""
    line = bytearray()
    while not line.endswith(b"\n"):
        byte = os.read(pipe.fileno(), 1)
        if not byte:
            break
        line += byte
    return bytes(line)


class Runs:
    """Runs of offerscan in one scratch folder: Linux, or Windows under Wine."""

    def __init__(self, driver, sim, wine):
        self.driver = os.path.abspath(driver)
        self.wine = os.path.abspath(wine) if wine else ""
        self.folder = tempfile.mkdtemp(prefix="offerscan-runs-")
        # Every third number gets no row (the activity search fails), so both
        # workbooks take part.
        phones = {number(i): {"activity": {"fail": "查询失败"}} for i in range(3, 40, 3)}
        scenario = {"session": "demo-session", "default": good_subscriber(), "phones": phones}
        self.sim, self.url = start_sim(sim, self.folder, scenario)

    def close(self):
        self.sim.kill()
        self.sim.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def path_arg(self, path):
        return "Z:" + path.replace("/", "\\") if self.wine else path

    def start(self, list_path, kill_at=None, stdout=subprocess.DEVNULL):
        env = dict(os.environ, OFFERSCAN_SERVICE_URL=self.url, OFFERSCAN_LANG="en")
        env.pop("OFFERSCAN_KILL_AT", None)
        if kill_at:
            env["OFFERSCAN_KILL_AT"] = kill_at
        argv = [self.wine, self.driver] if self.wine else [self.driver]
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=stdout,
                                stderr=subprocess.PIPE, env=env, cwd=self.folder)
        answers = f"{self.path_arg(list_path)}\ndemo-session\n流量\n5G\n月享\n"
        proc.stdin.write(answers.encode("utf-8"))
        proc.stdin.close()
        proc.stdin = None
        return proc

    def own_pid(self, proc):
        # Wine may say something of its own first (a prefix being updated).
        for _ in range(20):
            line = read_line(proc.stderr).decode("utf-8", "replace")
            if line.startswith("pid "):
                return int(line.split()[1])
            if not line:
                break
            print(f"before the pid: {line.rstrip()}")
        return None

    def hard_stop(self, proc, pid):
        if self.wine:
            subprocess.run([self.wine, "taskkill", "/F", "/PID", str(pid)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            proc.kill()

    def complete(self):
        """A second run in the folder: its own list is missing, so it only
        completes the accounts of dead runs. Returns its standard error."""
        proc = self.start(os.path.join(self.folder, "no such list.xlsx"))
        self.own_pid(proc)
        _, err = proc.communicate(timeout=120)
        return err.decode("utf-8", "replace")


def number(i):
    return f"1380000{i:04d}"


# Cells that are not numbers, written after the numbers of these indexes: the
# run records them among the numbers, so a completion must place them too.
NOT_NUMBERS = {1: "见备注A", 3: "见备注B"}


def write_list(path, count, first=1, cells=False):
    import openpyxl
    wb = openpyxl.Workbook()
    for i in range(first, first + count):
        wb.active.append([number(i)])
        if cells and i in NOT_NUMBERS:
            wb.active.append([NOT_NUMBERS[i]])
    wb.save(path)


def book_phones(path):
    import openpyxl
    if not os.path.exists(path):
        return []
    wb = openpyxl.load_workbook(path, read_only=True)
    rows = [str(r[0]) for r in wb.active.iter_rows(min_row=2, values_only=True)]
    wb.close()
    return rows


def account_of(folder, stem):
    results = [p for p in glob.glob(os.path.join(glob.escape(folder), stem + "2*.xlsx"))
               if not p.endswith(" 未写入.xlsx")]
    rows, unwritten, completed = [], [], 0
    for result in results:
        rows += book_phones(result)
        unwritten_path = result[:-len(".xlsx")] + " 未写入.xlsx"
        unwritten += book_phones(unwritten_path)
        if os.path.exists(unwritten_path):
            import openpyxl
            wb = openpyxl.load_workbook(unwritten_path, read_only=True)
            completed += sum(1 for r in wb.active.iter_rows(min_row=2, values_only=True)
                             if r[2] and str(r[2]).startswith("运行意外中止"))
            wb.close()
    return results, rows, unwritten, completed


# How a killed run ends: SIGKILL on Linux, TerminateProcess(9) under Wine.
KILLED = (-signal.SIGKILL, 9)


def locks(folder):
    return glob.glob(os.path.join(glob.escape(folder), "*.lock"))


def kill_and_complete(runs, trial, count, kill_at=None, delay=None, edit=False, cells=False):
    """One run killed, then completed by the next. Returns (ok, completed rows)."""
    folder = os.path.join(runs.folder, f"trial-{trial}")
    os.mkdir(folder)
    list_path = os.path.join(folder, "phones.xlsx")
    write_list(list_path, count, cells=cells)
    proc = runs.start(list_path, kill_at=kill_at)
    pid = runs.own_pid(proc)
    if delay is not None:
        time.sleep(delay)
        runs.hard_stop(proc, pid)
    proc.communicate(timeout=300)
    if edit:
        write_list(list_path, count + 1)
    runs_folder, runs.folder = runs.folder, folder
    try:
        said = runs.complete()
    finally:
        runs.folder = runs_folder
    results, rows, unwritten, completed = account_of(folder, "phones")
    expected = sorted([number(i) for i in range(1, count + 1)] +
                      [text for i, text in NOT_NUMBERS.items() if cells and i <= count])
    problems = []
    if pid is None:
        # A program that never said its pid never ran (a wrong path, or Wine
        # unable to start it): a trial without a run proves nothing.
        print(f"trial {trial}: the run did not start")
        return False, 0, -1
    if kill_at and proc.returncode not in KILLED:
        # The point was never reached (a renamed point, a run that ended
        # first): the completion below would check a run nobody killed.
        print(f"trial {trial} ({kill_at}): not killed there (status {proc.returncode})")
        return False, 0, -1
    if not results and not rows and not unwritten:
        # Killed before the run had a record of its own (at the dialogue, or
        # between creating its lock file and writing it): nothing to account
        # for, and a lock file without a record is left alone.
        return True, 0, -1
    if locks(folder):
        problems.append(f"lock left: {locks(folder)}")
    if edit:
        if completed or "cannot be named" not in said:
            problems.append(f"edited list: {completed} rows added; said {said.strip()!r}")
    elif proc.returncode == 0:
        if sorted(rows + unwritten) != expected:
            problems.append(f"finished run: {rows} + {unwritten}")
    elif sorted(rows + unwritten) != expected or rows != sorted(rows) or \
            len(set(unwritten)) != len(unwritten):
        problems.append(f"rows {rows} + unwritten {unwritten} != {len(expected)} numbers; "
                        f"said {said.strip()!r}")
    for p in problems:
        print(f"trial {trial} ({kill_at or f'{delay:.2f} s'}): {p}")
    return not problems, completed, len(rows)


def live_lock_left_alone(runs):
    folder = os.path.join(runs.folder, "live")
    os.mkdir(folder)
    list_path = os.path.join(folder, "phones.xlsx")
    write_list(list_path, 4)
    proc = runs.start(list_path)
    pid = runs.own_pid(proc)
    for _ in range(200):
        if locks(folder) and glob.glob(os.path.join(glob.escape(folder), "phones2*.xlsx")):
            break
        time.sleep(0.05)
    held = locks(folder)
    runs_folder, runs.folder = runs.folder, folder
    try:
        said = runs.complete()
    finally:
        runs.folder = runs_folder
    still = locks(folder)
    proc.communicate(timeout=120)
    results, rows, unwritten, completed = account_of(folder, "phones")
    ok = (held and still == held and proc.returncode == 0 and completed == 0
          and sorted(rows + unwritten) == [number(i) for i in range(1, 5)] and not locks(folder))
    if not ok:
        print(f"live lock: held {held}, after the second run {still}, status {proc.returncode}, "
              f"rows {rows} + {unwritten}, said {said.strip()!r}")
    return ok, pid


def stdout_closed_early(runs):
    folder = os.path.join(runs.folder, "closed")
    os.mkdir(folder)
    list_path = os.path.join(folder, "phones.xlsx")
    write_list(list_path, 5)
    proc = runs.start(list_path, stdout=subprocess.PIPE)
    runs.own_pid(proc)
    # Everything up to the start line, then the reader goes away.
    seen = b""
    while b"Begin" not in seen:
        chunk = proc.stdout.read1(4096) if hasattr(proc.stdout, "read1") else proc.stdout.read(1)
        if not chunk:
            break
        seen += chunk
    proc.stdout.close()
    proc.wait(timeout=120)
    proc.stderr.close()
    results, rows, unwritten, _ = account_of(folder, "phones")
    ok = (proc.returncode == 1 and sorted(rows + unwritten) == [number(i) for i in range(1, 6)]
          and not locks(folder))
    print(f"standard output closed after the start line: status {proc.returncode}, "
          f"{len(rows)} rows, {len(unwritten)} in 未写入")
    return ok


NAMED = [("before_first_save:1", 4), ("save_before_rename:1", 4), ("save_before_rename:2", 4),
         ("after_result_save:1", 4), ("after_result_save:2", 5), ("after_unwritten_save:1", 5),
         ("save_before_rename:4", 6), ("before_lock_removal:1", 4)]
NAMED_AMONG_CELLS = [("save_before_rename:2", 5), ("save_before_rename:3", 5),
                     ("after_result_save:1", 5), ("after_result_save:3", 5),
                     ("after_unwritten_save:1", 5), ("save_before_rename:6", 5)]


def run_trials(driver, sim, wine, trials, seed, named_only):
    rng = random.Random(seed)
    runs = Runs(driver, sim, wine)
    ok = True
    try:
        named_ok = 0
        for trial, (point, count) in enumerate(NAMED):
            good, _, _ = kill_and_complete(runs, f"named-{trial}", count, kill_at=point)
            named_ok += good
        print(f"runs: {len(NAMED)} kills at named points, {named_ok} completed exactly")
        ok = named_ok == len(NAMED)
        # The same among cells that are not numbers, which the run records as
        # it reaches them (one save of their own before the number after them).
        cells_ok = 0
        for trial, (point, count) in enumerate(NAMED_AMONG_CELLS):
            good, _, _ = kill_and_complete(runs, f"cells-{trial}", count, kill_at=point,
                                           cells=True)
            cells_ok += good
        print(f"runs: {len(NAMED_AMONG_CELLS)} kills among cells that are not numbers, "
              f"{cells_ok} completed exactly")
        ok = ok and cells_ok == len(NAMED_AMONG_CELLS)
        good, _, _ = kill_and_complete(runs, "edited", 5, kill_at="after_result_save:2",
                                       edit=True)
        print(f"runs: list edited after the kill: {'ok' if good else 'FAILED'}")
        ok = ok and good
        live, _ = live_lock_left_alone(runs)
        print(f"runs: live lock left alone: {'ok' if live else 'FAILED'}")
        ok = ok and live
        closed = stdout_closed_early(runs)
        ok = ok and closed
        if named_only:
            return ok
        exact = completed_total = rows_total = early = 0
        for trial in range(trials):
            good, completed, rows = kill_and_complete(runs, f"random-{trial}", 6,
                                                      delay=rng.uniform(0.0, 9.0))
            exact += good
            completed_total += completed
            if rows < 0:
                early += 1
            else:
                rows_total += rows
        print(f"runs: {trials} random kills, {exact} completed exactly ({early} before the run "
              f"had a record), {rows_total} rows saved before the kills, {completed_total} "
              f"numbers added as 运行意外中止")
        return ok and exact == trials
    finally:
        runs.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--book", choices=sorted(BOOKS), default="result")
    sub = parser.add_subparsers(dest="table", required=True)
    k = sub.add_parser("kill")
    k.add_argument("--trials", type=int, default=200)
    k.add_argument("--seed", type=int, default=1)
    s = sub.add_parser("sweep")
    s.add_argument("--sizes", type=int, nargs="+", default=[1, 100, 5000])
    r = sub.add_parser("runs")
    r.add_argument("--sim", required=True)
    r.add_argument("--wine", default="")
    r.add_argument("--trials", type=int, default=30)
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--named-only", action="store_true")
    args = parser.parse_args()
    global BOOK
    BOOK = BOOKS[args.book]
    if args.table == "runs":
        ok = run_trials(args.driver, args.sim, args.wine, args.trials, args.seed,
                        args.named_only)
    elif args.table == "kill":
        ok = kill_trials(args.driver, args.trials, args.seed)
    else:
        ok = sweep(args.driver, args.sizes)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
