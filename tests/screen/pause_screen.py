#!/usr/bin/env python3
"""The expired-session pause as staff see it, on a terminal of 80 and of 60
columns: a terminal emulator (pyte) reads the screen after a minute of
pause, and the banner, the instruction and exactly one countdown line must
be on it; the countdown fits the width, so that each redraw replaces the last
instead of wrapping into a new row. The window's title says that the run
waits for a new login. In English and in Chinese (whose countdown is the
longer one), the runs side by side.

The Linux program runs on a pseudo-terminal; with WINE_RUN given, the Windows
program runs in Wine's console on it, as tests/win64/console.py does.

usage: pause_screen.py OFFERSCAN OFFERSCAN_SIM SOURCE_DIR [WINE_RUN]
       (PAUSE_SCREEN_SECONDS changes the minute, for a quick look)
"""
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

import openpyxl
import pyte

PROGRAM, SIM, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
WINE_RUN = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
SESSION = "demo-session"
PAUSE_SECONDS = float(os.environ.get("PAUSE_SCREEN_SECONDS", "60"))
ROWS = 30
BANNER = "*" * 35
EXPIRED = "登录状态过期"
TEXTS = {
    "en": {"countdown": "Session pause:",
           "instruction": "Paste a renewed session value (it is not shown) and press Enter to go "
                          "on at once; Enter alone goes on with the current value.",
           "title": "offerscan paused: log in again"},
    "zh": {"countdown": "登录过期暂停：还剩",
           "instruction": "可粘贴重新登录后的状态码（输入时不显示）并按回车立即继续；直接按回车则沿用当前状态码继续。",
           "title": "offerscan 已暂停：请重新登录"},
}
PROMPTS = ["请输入excel文件路径:", "请输入状态码：", "请输入要搜索的活动名：", "请输入要选择的活动名：",
           "请输入要选择的营销方式名："]


def start_sim(work):
    """A simulator of the run's own: the expiry counts every request it sees."""
    with open(os.path.join(SOURCE, "examples/scenario.json"), encoding="utf-8") as f:
        scenario = json.load(f)
    # The first number goes through its five queries; the second meets the
    # expired session at once, so the countdown carries the run's progress.
    scenario["expire_after"] = 5
    path = os.path.join(work, "scenario.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scenario, f, ensure_ascii=False)
    log = open(os.path.join(work, "sim.log"), "w+")
    sim = subprocess.Popen([SIM, "--port", "0", "--scenario", path], stderr=log)
    for _ in range(100):
        log.seek(0)
        found = re.search(r"http://[0-9.]+:[0-9]+", log.read())
        if found:
            return sim, found.group(0)
        time.sleep(0.1)
    sim.kill()
    sys.exit("the simulator gave no address")


class Run:
    def __init__(self, language, columns, work):
        self.name = f"{language} at {columns} columns"
        self.language, self.columns = language, columns
        folder = os.path.join(work, f"{language}-{columns}")
        os.makedirs(folder)
        self.sim, url = start_sim(folder)
        book = openpyxl.Workbook()
        book.active.append(["手机号码"])
        for phone in ["13800138001", "13800138002", "13800138003"]:
            book.active.append([phone])
        self.list = os.path.join(folder, "phones.xlsx")
        book.save(self.list)
        self.screen = pyte.Screen(columns, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, columns, 0, 0))
        env = dict(os.environ, OFFERSCAN_SERVICE_URL=url, OFFERSCAN_LANG=language, TERM="xterm",
                   LANG="C.UTF-8", COLUMNS=str(columns), LINES=str(ROWS))
        command = [WINE_RUN, PROGRAM] if WINE_RUN else [PROGRAM]
        self.proc = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     cwd=folder, start_new_session=True)
        os.close(slave)
        self.raw = b""
        self.step = 0
        self.pause_seen = None

    def pump(self):
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        self.raw += chunk
        self.stream.feed(chunk)
        return True

    def shown(self):
        return "\n".join(self.screen.display)

    def flat(self):
        return re.sub(r"\s+", "", "".join(self.screen.display))

    def advance(self):
        """Types the next answer once its prompt shows; notes when the pause
        begins."""
        answers = [self.list if not WINE_RUN else "Z:" + self.list.replace("/", "\\"), SESSION,
                   "流量", "5G", "月享"]
        if self.step < len(PROMPTS):
            if self.flat().count(PROMPTS[self.step]) >= 1 and self.flat().endswith(
                    PROMPTS[self.step]) or self.prompt_waiting():
                time.sleep(0.3)
                os.write(self.master, (answers[self.step] + "\r").encode("utf-8"))
                self.step += 1
        elif self.pause_seen is None and TEXTS[self.language]["countdown"] in self.shown():
            self.pause_seen = time.time()

    def prompt_waiting(self):
        line = self.screen.display[self.screen.cursor.y].rstrip()
        return line.endswith(PROMPTS[self.step])

    def fail(self, message):
        print(f"{self.name}: {message}", file=sys.stderr)
        print("--- screen:\n" + self.shown(), file=sys.stderr)
        return False

    def check(self):
        texts = TEXTS[self.language]
        rows = self.screen.display
        countdown_rows = [r for r in rows if texts["countdown"] in r]
        ok = True
        if len(countdown_rows) != 1:
            ok = self.fail(f"{len(countdown_rows)} countdown rows, not one")
        if sum(1 for r in rows if r.strip() == BANNER) != 2:
            ok = self.fail("the banner's two rules are not on the screen")
        if not any(r.strip() == EXPIRED for r in rows):
            ok = self.fail("the banner's 登录状态过期 is not on the screen")
        if re.sub(r"\s+", "", texts["instruction"]) not in self.flat():
            ok = self.fail("the instruction is not on the screen")
        # The countdown stands on the last row used and reaches no further
        # than the last column but one.
        if countdown_rows:
            at = rows.index(countdown_rows[0])
            if any(r.strip() for r in rows[at + 1:]):
                ok = self.fail("rows below the countdown")
            if countdown_rows[0][-1] != " ":
                ok = self.fail("the countdown reaches the last column")
            if not re.search(r"[0-9]+:[0-9]{2}:[0-9]{2}", countdown_rows[0]):
                ok = self.fail("the countdown shows no time left")
            # The first number went through: at 80 columns the countdown has
            # room for where the run stands.
            if self.columns == 80 and "1/3" not in countdown_rows[0]:
                ok = self.fail("the countdown at 80 columns leaves out the progress")
        # The minute passed on the countdown: ten thousand seconds less one
        # minute or so (Wine's console may draw a second late).
        if countdown_rows:
            left = re.search(r"([0-9]+):([0-9]{2}):([0-9]{2})", countdown_rows[0])
            if left:
                h, m, s = (int(x) for x in left.groups())
                seconds = h * 3600 + m * 60 + s
                if not 10000 - PAUSE_SECONDS - 15 <= seconds <= 10000 - PAUSE_SECONDS + 2:
                    ok = self.fail(f"{seconds} s left after {PAUSE_SECONDS:.0f} s of pause")
        if "[K" in self.shown():
            ok = self.fail("an erase sequence shows as text")
        if not WINE_RUN and not self.screen.title.startswith(texts["title"]):
            ok = self.fail(f"the title is {self.screen.title!r}")
        return ok


def main():
    work = tempfile.mkdtemp(prefix="pause-screen-")
    runs = []
    ok = True
    try:
        for language in ("en", "zh"):
            for columns in (80, 60):
                runs.append(Run(language, columns, work))
        deadline = time.time() + 120 + PAUSE_SECONDS * 2
        while time.time() < deadline:
            waiting = [r for r in runs if r.pause_seen is None or
                       time.time() - r.pause_seen < PAUSE_SECONDS]
            if not waiting:
                break
            ready, _, _ = select.select([r.master for r in runs], [], [], 0.2)
            for r in runs:
                if r.master in ready:
                    r.pump()
                r.advance()
        for r in runs:
            # What is still on its way to the screen.
            end = time.time() + 1.5
            while time.time() < end:
                ready, _, _ = select.select([r.master], [], [], 0.1)
                if ready and not r.pump():
                    break
            if r.pause_seen is None:
                ok = r.fail("the pause never began")
                continue
            passed = r.check()
            ok = passed and ok
            countdown = [row.rstrip() for row in r.screen.display
                         if TEXTS[r.language]["countdown"] in row]
            print(f"{r.name}: " + ("banner, instruction and one countdown row: " + countdown[0]
                                   if passed else "FAILED"))
    finally:
        for r in runs:
            if r.proc.poll() is None:
                os.killpg(r.proc.pid, signal.SIGINT if not WINE_RUN else signal.SIGKILL)
            try:
                r.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(r.proc.pid, signal.SIGKILL)
                r.proc.wait()
            os.close(r.master)
            r.sim.terminate()
            r.sim.wait()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if ok else 1)


main()
