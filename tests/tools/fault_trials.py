#!/usr/bin/python3
"""Fault trials of whole runs: offerscan-killable (--driver) against offerscan-sim (--sim),
Linux or, with --wine, the Windows build under Wine.

Each trial makes a fault at a chosen instant (a full disk, a read-only folder, the lock
file deleted, a kill, a list given by a relative path or a folder renamed, staff's rows
added, the wall clock moved), lets the run end as it will, then, where the fault needs
it, a second run in the folder completes the account. After every trial the result plus
its " 未写入" workbook hold every number of the list exactly once, each in the list's
order, and no lock file is left once the account is whole.

A full disk is a small tmpfs; a read-only folder is a folder the run's user may not
write, so the run goes as user nobody when the trials run as root. Both need root and
Linux tools (mount, setpriv): without them those trials say so and are left out.

Prints one line per trial and exits with 1 when any failed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crash_trials as ct  # noqa: E402

# Every third number gets no row (crash_trials' scenario), so both workbooks take part.
PHONES = 6
STAFF_ROWS = {"合计", "备注：已电话联系"}


def book_rows(path):
    """Column A and B (原因) of the data rows."""
    import openpyxl
    if not os.path.exists(path):
        return []
    wb = openpyxl.load_workbook(path, read_only=True)
    rows = [(str(r[0]), str(r[1]) if len(r) > 1 and r[1] is not None else "")
            for r in wb.active.iter_rows(min_row=2, values_only=True) if r and r[0] is not None]
    wb.close()
    return rows


def in_order(rows, expected):
    """Whether rows are a subsequence of expected."""
    it = iter(expected)
    return all(any(r == e for e in it) for r in rows)


class Trials(ct.Runs):
    def __init__(self, driver, sim, wine):
        super().__init__(driver, sim, wine)
        self.failed = []
        self.user = None

    def run_in(self, folder, list_arg, cwd=None, env=None, stdout=subprocess.DEVNULL,
               user=None):
        full = dict(os.environ, OFFERSCAN_SERVICE_URL=self.url, OFFERSCAN_LANG="en")
        for k in ("OFFERSCAN_KILL_AT", "OFFERSCAN_HOLD_AT", "OFFERSCAN_HOLD_FILE",
                  "OFFERSCAN_WALL_JUMP"):
            full.pop(k, None)
        full.update(env or {})
        argv = [self.wine, self.driver] if self.wine else [self.driver]
        if user:
            argv = ["setpriv", "--reuid", user, "--regid", "nogroup", "--clear-groups"] + argv
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=stdout,
                                stderr=subprocess.PIPE, env=full, cwd=cwd or folder)
        answers = f"{list_arg}\ndemo-session\n流量\n5G\n月享\n"
        proc.stdin.write(answers.encode("utf-8"))
        proc.stdin.close()
        proc.stdin = None
        self.own_pid(proc)
        return proc

    def held(self, proc, hold_file, timeout=60):
        for _ in range(int(timeout / 0.02)):
            if os.path.exists(hold_file):
                return True
            if proc.poll() is not None:
                return False
            time.sleep(0.02)
        return False

    def complete_in(self, folder, cwd=None):
        proc = self.run_in(folder, self.path_arg(os.path.join(folder, "no such list.xlsx")),
                           cwd=cwd)
        _, err = proc.communicate(timeout=120)
        return err.decode("utf-8", "replace")

    def new_folder(self, name, parent=None):
        folder = os.path.join(parent or self.folder, name)
        os.mkdir(folder)
        ct.write_list(os.path.join(folder, "phones.xlsx"), PHONES)
        return folder

    def check(self, name, folder, said="", stopped=None, ok=True):
        """Every number once, in order; no lock left; the stopped number's 原因."""
        import glob
        problems = [] if ok else ["the trial could not make its fault"]
        expected = [ct.number(i) for i in range(1, PHONES + 1)]
        results = [p for p in glob.glob(os.path.join(glob.escape(folder), "phones2*.xlsx"))
                   if not p.endswith(" 未写入.xlsx")]
        rows, unwritten = [], []
        for result in results:
            rows += [r for r, _ in book_rows(result) if r not in STAFF_ROWS]
            unwritten += [r for r in book_rows(result[:-len(".xlsx")] + " 未写入.xlsx")
                          if r[0] not in STAFF_ROWS]
        phones = [r for r, _ in unwritten]
        if sorted(rows + phones) != expected:
            problems.append(f"result {rows} + 未写入 {phones} is not each number once")
        if not in_order(rows, expected) or not in_order(phones, expected):
            problems.append(f"out of order: result {rows}, 未写入 {phones}")
        if stopped and stopped not in [reason for _, reason in unwritten]:
            problems.append(f"no number stopped as {stopped}: {unwritten}")
        if ct.locks(folder):
            problems.append(f"lock left: {ct.locks(folder)}")
        print(f"{name}: {'ok' if not problems else 'FAILED'}"
              f" ({len(rows)} rows, {len(phones)} in 未写入)")
        for p in problems:
            print(f"  {p}")
        if problems and said:
            print("  the runs said: " + said.strip().replace("\n", "\n  "))
        if problems:
            self.failed.append(name)

    def hold_and(self, folder, point, action, env=None, kill_at=None, user=None):
        """A run held at `point` while `action` changes the world, then let go."""
        holds = os.path.join(self.folder, "holds")
        os.makedirs(holds, exist_ok=True)
        os.chmod(holds, 0o777)  # the run may go as another user
        hold = os.path.join(holds, os.path.basename(folder))
        env = dict(env or {}, OFFERSCAN_HOLD_AT=point, OFFERSCAN_HOLD_FILE=self.path_arg(hold))
        if kill_at:
            env["OFFERSCAN_KILL_AT"] = kill_at
        proc = self.run_in(folder, self.path_arg(os.path.join(folder, "phones.xlsx")), env=env,
                           user=user)
        made = self.held(proc, hold)
        if made:
            action()
            os.unlink(hold)
        _, err = proc.communicate(timeout=300)
        return made, proc.returncode, err.decode("utf-8", "replace")


def tmpfs(folder, size):
    os.makedirs(folder)
    if os.geteuid() != 0 or not shutil.which("mount"):
        return False
    return subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                          stderr=subprocess.DEVNULL).returncode == 0


def fill(folder):
    with open(os.path.join(folder, "filler"), "wb") as f:
        try:
            while True:
                f.write(b"\0" * 65536)
                f.flush()
        except OSError:
            pass


def full_disk(t, name, point, show=False):
    disk = os.path.join(t.folder, name + "-disk")
    if not tmpfs(disk, "4m"):
        print(f"{name}: left out (a small disk needs root and mount)")
        return
    try:
        folder = t.new_folder("list", disk)
        made, status, said = t.hold_and(folder, point, lambda: fill(disk))
        kept = ct.locks(folder)
        if status != 1 or not kept or "cannot be saved" not in said:
            print(f"{name}: the run ended with {status}, locks {kept}; said {said.strip()!r}")
            t.failed.append(name)
        os.unlink(os.path.join(disk, "filler"))
        said += t.complete_in(folder)
        if show:
            print("  " + said.strip().replace("\n", "\n  "))
        t.check(name, folder, said, stopped="运行中止", ok=made)
    finally:
        subprocess.run(["umount", "-l", disk], stderr=subprocess.DEVNULL)


def read_only(t):
    name = "read-only folder mid-run"
    if t.wine or os.geteuid() != 0 or not shutil.which("setpriv"):
        # As root every folder is writable; the run goes as nobody, which Wine's prefix
        # (owned by the user who made it) does not allow.
        print(f"{name}: left out ({'Wine' if t.wine else 'needs root and setpriv'})")
        return
    os.chmod(t.folder, 0o755)
    folder = t.new_folder("read-only")
    shutil.chown(folder, "nobody")
    for entry in os.listdir(folder):
        shutil.chown(os.path.join(folder, entry), "nobody")
    made, status, said = t.hold_and(folder, "after_result_save:1",
                                    lambda: os.chmod(folder, 0o555), user="nobody")
    kept = ct.locks(folder)
    if status != 1 or not kept:
        print(f"{name}: the run ended with {status}, locks {kept}; said {said.strip()!r}")
        t.failed.append(name)
    os.chmod(folder, 0o755)
    said += t.complete_in(folder)
    t.check(name, folder, said, stopped="运行中止", ok=made)


def lock_deleted_then_killed(t):
    folder = t.new_folder("lock-deleted")

    def delete_lock():
        for lock in ct.locks(folder):
            os.unlink(lock)

    made, status, said = t.hold_and(folder, "after_result_save:1", delete_lock,
                                    kill_at="after_result_save:2")
    said += t.complete_in(folder)
    t.check("lock deleted, then a kill", folder, said, ok=made and status in ct.KILLED)


def killed(t, folder, point, list_arg=None, cwd=None):
    proc = t.run_in(folder, list_arg or t.path_arg(os.path.join(folder, "phones.xlsx")),
                    cwd=cwd, env={"OFFERSCAN_KILL_AT": point})
    _, err = proc.communicate(timeout=300)
    return proc.returncode in ct.KILLED, err.decode("utf-8", "replace")


def relative_path(t):
    folder = t.new_folder("relative")
    ok, said = killed(t, folder, "after_result_save:2", list_arg="phones.xlsx", cwd=folder)
    elsewhere = t.new_folder("elsewhere")
    said += t.complete_in(folder, cwd=elsewhere)
    t.check("relative path, completed from another folder", folder, said, ok=ok)


def renamed_folder(t):
    folder = t.new_folder("before-rename")
    ok, said = killed(t, folder, "after_unwritten_save:1")
    renamed = os.path.join(t.folder, "after-rename")
    os.rename(folder, renamed)
    said += t.complete_in(renamed)
    t.check("folder renamed after the kill", renamed, said, ok=ok)


def staff_rows(t):
    import glob
    import openpyxl
    folder = t.new_folder("staff-rows")
    ok, said = killed(t, folder, "after_result_save:3")
    for path in glob.glob(os.path.join(glob.escape(folder), "phones2*.xlsx")):
        wb = openpyxl.load_workbook(path)
        wb.active.append(["备注：已电话联系" if path.endswith(" 未写入.xlsx") else "合计", "", ""])
        wb.save(path)
    said += t.complete_in(folder)
    t.check("a 合计 row and a note added before the next run", folder, said, ok=ok)


def before_lock_removal(t):
    folder = t.new_folder("finished-then-killed")
    ok, said = killed(t, folder, "before_lock_removal:1")
    said += t.complete_in(folder)
    t.check("killed between the last save and the lock's removal (finished run)", folder, said,
            ok=ok)
    # An early end: standard output goes away after the start line, the run writes its
    # account (console gone) and is killed before it removes its lock.
    folder = t.new_folder("ended-then-killed")
    proc = t.run_in(folder, t.path_arg(os.path.join(folder, "phones.xlsx")),
                    env={"OFFERSCAN_KILL_AT": "before_lock_removal:1"}, stdout=subprocess.PIPE)
    seen = b""
    while b"Begin" not in seen:
        chunk = proc.stdout.read1(4096)
        if not chunk:
            break
        seen += chunk
    proc.stdout.close()
    _, err = proc.communicate(timeout=120)
    said = err.decode("utf-8", "replace") + t.complete_in(folder)
    t.check("killed between the closing account's save and the lock's removal", folder, said,
            ok=proc.returncode in ct.KILLED)


def lock_slot(text, sequence=1):
    """A lock file's record slot as the program writes it (platform/os/file_lock.cpp)."""
    body = f"{sequence} {len(text.encode())}\n".encode() + text.encode()
    checksum = 1469598103934665603
    for byte in body:
        checksum = ((checksum ^ byte) * 1099511628211) % 2**64
    return (f"OFLK {checksum:016x} ".encode() + body).ljust(16 * 1024, b"\0")


def first_rules_lock(t):
    """A lock the version before today's cleaning left, its record in that version's form
    (no "rules"), on a list today's rules read otherwise: the "1" at the top was a leading
    row, and the number behind U+200D and 1.3800000003E10 were cells that are not numbers.
    3:3946dda0707feb2a is the fingerprint that version's reading gives the list. The
    completion reads the list by those rules: every entry once, in order, and only once."""
    import json
    import openpyxl
    name = "lock of the version before today's cleaning"
    folder = os.path.join(t.folder, "first-rules")
    os.mkdir(folder)
    cells = ["1", "13800000001", "\u200d13800000002", "1.3800000003E10", "13800000004",
             "13800000005"]
    wb = openpyxl.Workbook()
    for cell in cells:
        wb.active.append([cell])
    wb.save(os.path.join(folder, "phones.xlsx"))
    result = os.path.join(folder, "phones20240506 07-08-09.xlsx")
    wb = openpyxl.Workbook()
    wb.active.append(["手机号", "营销活动"])
    wb.active.append(["13800000001", "x"])
    wb.save(result)
    # The run was started on the list in another folder (a drive letter since changed).
    record = {"list": "D:\\名单\\phones.xlsx", "list_name": "phones.xlsx",
              "fingerprint": "3:3946dda0707feb2a", "numbers": 3, "accounted": 1, "cells": 0,
              "result": "D:\\名单\\phones20240506 07-08-09.xlsx", "result_rows": 1,
              "unwritten": "D:\\名单\\phones20240506 07-08-09 未写入.xlsx",
              "unwritten_rows": 0, "started": "2024-05-06 07:08:09",
              "saved": "2024-05-06 07:08:12"}
    with open(result + ".lock", "wb") as f:
        f.write(lock_slot(json.dumps(record, ensure_ascii=False)))
    said = t.complete_in(folder)
    said += t.complete_in(folder)
    unwritten = result[:-len(".xlsx")] + " 未写入.xlsx"
    problems = []
    expected = ["\u200d13800000002", "1.3800000003E10", "13800000004", "13800000005"]
    got = [r for r, _ in book_rows(unwritten)]
    if got != expected:
        problems.append(f"未写入 holds {got}, not {expected}")
    if [r for r, _ in book_rows(result)] != ["13800000001"]:
        problems.append(f"result holds {book_rows(result)}")
    if "gone or changed" in said:
        problems.append("the list was taken for changed")
    if ct.locks(folder):
        problems.append(f"lock left: {ct.locks(folder)}")
    print(f"{name}: {'ok' if not problems else 'FAILED'}")
    for p in problems:
        print(f"  {p}")
    if problems:
        print("  the runs said: " + said.strip().replace("\n", "\n  "))
        t.failed.append(name)


def wall_clock(t, jump, name):
    folder = t.new_folder(name.replace(" ", "-"))
    proc = t.run_in(folder, t.path_arg(os.path.join(folder, "phones.xlsx")),
                    env={"OFFERSCAN_WALL_JUMP": str(jump)}, stdout=subprocess.PIPE)
    out, err = proc.communicate(timeout=120)
    out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    spans = re.findall(r"共耗时', '([^']*)'", out)
    took = re.findall(r"took (\d+):(\d\d):(\d\d)", err)
    # Six numbers paced 1.6 s apart: well under a minute, never a day or nothing.
    sane = (proc.returncode == 0 and len(spans) == 1 and re.fullmatch(r"0:00:\d\d(\.\d+)?", spans[0])
            and float(spans[0].split(":")[2]) >= 9 and took and took[0][:2] == ("0", "00"))
    if not sane:
        print(f"{name}: finish line {spans}, summary {took}; status {proc.returncode}")
        t.failed.append(name)
    t.check(name, folder, err)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--wine", default="")
    args = parser.parse_args()
    t = Trials(args.driver, args.sim, args.wine)
    try:
        full_disk(t, "full disk at a row's save", "after_result_save:1")
        full_disk(t, "full disk at the 未写入 save", "after_result_save:2")
        read_only(t)
        lock_deleted_then_killed(t)
        relative_path(t)
        renamed_folder(t)
        staff_rows(t)
        before_lock_removal(t)
        first_rules_lock(t)
        wall_clock(t, -3600, "wall clock set back an hour")
        wall_clock(t, 86400, "wall clock moved a day on")
    finally:
        t.close()
    print(f"fault trials: {len(t.failed)} failed" + (f": {', '.join(t.failed)}" if t.failed else ""))
    sys.exit(1 if t.failed else 0)


if __name__ == "__main__":
    main()
