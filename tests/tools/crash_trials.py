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

Prints one summary line per table and exits with 1 when any check failed.
"""
import argparse
import glob
import os
import random
import shutil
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
                line = proc.stdout.readline()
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
    args = parser.parse_args()
    global BOOK
    BOOK = BOOKS[args.book]
    if args.table == "kill":
        ok = kill_trials(args.driver, args.trials, args.seed)
    else:
        ok = sweep(args.driver, args.sizes)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
