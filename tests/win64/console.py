#!/usr/bin/env python3
"""offerscan.exe in a console: Wine gives a program started in a terminal a
real console (GetConsoleMode succeeds, WriteConsoleW and ReadConsoleW work),
drawn on the terminal in UTF-8. Through a pseudo-terminal this drives the
dialogue as a user types it, against the Linux offerscan-sim:

- Chinese text typed at the prompts reaches the tool unchanged (a phone list
  in a folder of Chinese names is read) and the Chinese prompts and lines come
  back unchanged; the session value is not echoed; the run completes.
- A path that names no file, a folder and an empty answer are each said and
  asked for again, and so is a cookie line without the session; a whole
  Cookie line then gives the session value (the simulator accepts no other),
  and the result keeps a dated list's name.
- What a paste brings: a developer tools row gives the session value, a
  name pasted with a line break is confirmed before the next prompt takes
  it empty, and one line repeats the three names.
- Answers piped in: each form of a cookie line gives the session value (the
  simulator accepts no other), said on standard error without the value; a
  line without the session ends the run before the start line.
- Ctrl+C at a prompt ends the run with an empty line and exit status 1,
  and creates nothing.
- Ctrl+C during the run ends it with exit status 1 and every saved row in the
  result.
- A probe on the same console sees QuickEdit off while the numbers are
  processed and back on after, and the title showing the progress and then
  the end.
- The window's own end: started directly on the terminal, the program is
  alone on its console, as after a double-click, and every way out ends with
  "Press Enter to close this window" and waits for it; started from cmd, or
  with input redirected, it ends without waiting. A list given as the one
  argument (a drop onto the exe) answers the first question.

usage: console.py OFFERSCAN_EXE LINUX_BUILD_DIR SOURCE_DIR [CONSOLE_PROBE_EXE]
"""
import os
import pty
import re
import select
import socket
import shutil
import subprocess
import sys
import tempfile
import time

import openpyxl

EXE, LINUX_BUILD, SOURCE = sys.argv[1:4]
PROBE = sys.argv[4] if len(sys.argv) > 4 else None
WINE_RUN = os.path.join(SOURCE, "scripts/win64/wine-run")
SESSION = "demo-session"
ASK_PATH = "请输入excel文件路径:"
ASK_SESSION = "请输入状态码："
ASK_KEYWORD = "请输入要搜索的活动名："
ASK_ACTIVITY = "请输入要选择的活动名："
ASK_MEANS = "请输入要选择的营销方式名："
# Wine draws the console with cursor movements (a space may be a move
# right); the text is compared without them and without blanks.
ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")


def visible(raw):
    return re.sub(r"\s+", "", ESCAPE.sub("", raw.decode("utf-8", "replace")))


HOLD = "Press Enter to close this window"


class Terminal:
    def __init__(self, env, cwd, args=(), shell=(), stdin=None):
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen([WINE_RUN, *shell, EXE, *args],
                                     stdin=slave if stdin is None else stdin, stdout=slave,
                                     stderr=slave, env=env, cwd=cwd, start_new_session=True)
        os.close(slave)
        self.raw = b""

    def read(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                self.raw += chunk

    def wait_for(self, text, seconds=60):
        end = time.time() + seconds
        while time.time() < end:
            if text in visible(self.raw):
                return
            if self.proc.poll() is not None:
                self.read(0.5)
                break
            self.read(0.2)
        if text not in visible(self.raw):
            fail(f"never saw {text!r}", self)

    def wait_for_count(self, text, count, seconds=60):
        """Waits until `text` has been shown `count` times."""
        end = time.time() + seconds
        while time.time() < end:
            if visible(self.raw).count(text) >= count:
                return
            if self.proc.poll() is not None:
                break
            self.read(0.2)
        if visible(self.raw).count(text) < count:
            fail(f"never saw {text!r} {count} times", self)

    def type(self, text):
        os.write(self.master, text.encode("utf-8"))

    def finish(self, seconds=60):
        end = time.time() + seconds
        while self.proc.poll() is None and time.time() < end:
            self.read(0.2)
        self.read(0.5)
        if self.proc.poll() is None:
            self.proc.kill()
            fail("the run did not end", self)
        os.close(self.master)
        return self.proc.returncode


def close_window(terminal, seconds=120):
    """The end of a run alone on its console: the line asking for Enter, the
    program still there a second later, and gone once Enter is pressed."""
    terminal.wait_for(visible(HOLD.encode()), seconds)
    terminal.read(1.0)
    if terminal.proc.poll() is not None:
        fail("the window did not wait for Enter", terminal)
    terminal.type("\r")
    return terminal.finish()


def settle(terminal):
    """Lets Wine's console finish taking the terminal over after the first
    prompt: on a loaded machine, text typed at once could still meet the
    terminal's own line mode, which turns the Enter into a line feed that the
    console then takes as Ctrl+J."""
    terminal.read(0.5)


def fail(message, terminal=None):
    print(message, file=sys.stderr)
    if terminal is not None:
        print("--- terminal:", repr(ESCAPE.sub("", terminal.raw.decode("utf-8", "replace"))),
              file=sys.stderr)
    sys.exit(1)


def results(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("phones2") and "未写入" not in n)


def main():
    work = tempfile.mkdtemp()
    sim_log = open(os.path.join(work, "sim.log"), "w+")
    sim = subprocess.Popen([os.path.join(LINUX_BUILD, "offerscan-sim"), "--port", "0",
                            "--scenario", os.path.join(SOURCE, "examples/scenario.json")],
                           stderr=sim_log)
    try:
        url = None
        for _ in range(100):
            sim_log.seek(0)
            found = re.search(r"http://[0-9.]+:[0-9]+", sim_log.read())
            if found:
                url = found.group(0)
                break
            time.sleep(0.1)
        if url is None:
            fail("the simulator gave no address")
        env = dict(os.environ, OFFERSCAN_SERVICE_URL=url, OFFERSCAN_LANG="en", LANG="C.UTF-8",
                   TERM="xterm")
        folder = os.path.join(work, "客户 数据", "五月")
        os.makedirs(folder)
        shutil.copy(os.path.join(SOURCE, "examples/phones.xlsx"), os.path.join(folder, "phones.xlsx"))
        typed_path = '"Z:' + os.path.join(folder, "phones.xlsx").replace("/", "\\") + '"'

        # A whole run typed in Chinese.
        t = Terminal(env, work)
        t.wait_for(ASK_PATH)
        settle(t)
        t.type(typed_path + "\r")
        t.wait_for(ASK_SESSION)
        before_session = len(t.raw)
        t.type(SESSION + "\r")
        t.wait_for(ASK_KEYWORD)
        if SESSION.encode() in t.raw[before_session:]:
            fail("the session value was echoed", t)
        t.type("流量\r")
        t.wait_for(ASK_ACTIVITY)
        t.type("5G\r")
        t.wait_for(ASK_MEANS)
        t.type("月享\r")
        status = close_window(t)
        shown = visible(t.raw)
        if status != 0:
            fail(f"the typed run exited with {status}", t)
        for text in ["客户数据", "五月", "流量", "月享", "共耗时"]:
            if text not in shown:
                fail(f"{text!r} did not come back unchanged", t)
        names = results(folder)
        if len(names) != 1:
            fail(f"results: {names}", t)
        rows = list(openpyxl.load_workbook(os.path.join(folder, names[0])).active.values)
        if len(rows) < 2:
            fail("the typed run wrote no rows", t)
        print(f"typed run: {len(rows) - 1} rows, Chinese in and out unchanged, session not echoed")
        os.remove(os.path.join(folder, names[0]))

        # Answers that cannot work, asked for again; a whole Cookie line.
        dated = os.path.join(folder, "5.20 名单.xlsx")
        shutil.copy(os.path.join(SOURCE, "examples/phones.xlsx"), dated)
        windows = lambda path: "Z:" + path.replace("/", "\\")
        t = Terminal(env, work)
        t.wait_for(ASK_PATH)
        settle(t)
        wrong = [(windows(os.path.join(folder, "没有.xlsx")), "nosuchfile"),
                 (windows(folder), "isafolder"), ("", None)]
        for count, (answer, said) in enumerate(wrong, start=2):
            t.type(answer + "\r")
            if said:
                t.wait_for(said)
            t.wait_for_count(ASK_PATH, count)
        t.type(windows(dated) + "\r")
        t.wait_for(ASK_SESSION)
        t.type("a=b; c=d\r")
        t.wait_for("copythevalueofJSESSIONIDalone")
        t.wait_for_count(ASK_SESSION, 2)
        t.type(f"Cookie: a=b; JSESSIONID={SESSION}; c=d\r")
        t.wait_for(ASK_KEYWORD)
        t.wait_for("takenoutofthecookieline")
        for prompt, answer in [(ASK_KEYWORD, "流量"), (ASK_ACTIVITY, "5G"), (ASK_MEANS, "月享")]:
            t.wait_for(prompt)
            t.type(answer + "\r")
        status = close_window(t)
        if status != 0:
            fail(f"the run after answers asked again exited with {status}", t)
        if SESSION.encode() in t.raw:
            fail("the session value was shown", t)
        made = sorted(n for n in os.listdir(folder) if n.startswith("5.20 名单2") and "未写入" not in n)
        if len(made) != 1 or not re.fullmatch(r"5\.20 名单\d{8} \d\d-\d\d-\d\d\.xlsx", made[0]):
            fail(f"dated list gave {made}", t)
        book = openpyxl.load_workbook(os.path.join(folder, made[0]))
        cells = [str(v) for row in book.active.values for v in row]
        if len(cells) < 24 or any(SESSION in c for c in cells):
            fail(f"result of the dated list: {cells}", t)
        print(f"answers asked again: wrong path, folder, empty path, cookie line without the "
              f"session; a Cookie line gave the value; result {made[0]}")
        for name in os.listdir(folder):
            if name.startswith("5.20 名单"):
                os.remove(os.path.join(folder, name))

        # What a paste brings to the console: a row of the developer tools'
        # cookie table gives the session value; a name pasted with a line
        # break after it leaves the next prompt empty, which is confirmed, so
        # the text typed next answers it; one line repeats the names.
        pasted = os.path.join(folder, "pasted.xlsx")
        shutil.copy(os.path.join(SOURCE, "examples/phones.xlsx"), pasted)
        t = Terminal(env, work)
        t.wait_for(ASK_PATH)
        settle(t)
        t.type(windows(pasted) + "\r")
        t.wait_for(ASK_SESSION)
        t.type(f"JSESSIONID\t{SESSION}\t127.0.0.1\t/\tSession\r")
        t.wait_for("takenoutofthedevelopertoolsrowpasted")
        t.wait_for(f"received,{len(SESSION)}characters")
        t.wait_for(ASK_KEYWORD)
        t.type("流量\r\r")
        t.wait_for("Nothingwastypedfortheactivityname")
        t.type("5G\r")
        t.wait_for(ASK_MEANS)
        t.type("月享\r")
        t.wait_for("Willsearch“流量”,thenpicktheactivity“5G”andthemeans“月享”.")
        status = close_window(t)
        if status != 0:
            fail(f"the pasted answers' run exited with {status}", t)
        if SESSION.encode() in t.raw:
            fail("the session value was shown", t)
        print("pasted answers: a developer tools row gave the session value, a trailing line "
              "break was confirmed and the names repeated")
        for name in os.listdir(folder):
            if name.startswith("pasted"):
                os.remove(os.path.join(folder, name))

        # The forms of a cookie line, answers piped in.
        one = os.path.join(folder, "one.xlsx")
        book = openpyxl.Workbook()
        book.active.append(["13800138001"])
        book.save(one)
        forms = [(f"JSESSIONID={SESSION}", 0), (f"JSESSIONID={SESSION};", 0),
                 (f"a=b; JSESSIONID={SESSION}; c=d", 0), (f"Cookie: a=b; JSESSIONID={SESSION}", 0),
                 ("a=b; c=d", 1)]
        for form, expected in forms:
            typed = "\n".join([windows(one), form, "流量", "5G", "月享"]) + "\n"
            run = subprocess.run([WINE_RUN, EXE], input=typed.encode(), capture_output=True,
                                 env=env, cwd=work, timeout=120)
            out = run.stdout.decode("utf-8", "replace")
            err = run.stderr.decode("utf-8", "replace")
            made = [n for n in os.listdir(folder) if n.startswith("one2") and "未写入" not in n]
            if run.returncode != expected or SESSION in out + err:
                fail(f"{form!r}: exit {run.returncode}\n{out}\n{err}")
            if expected == 0:
                rows = list(openpyxl.load_workbook(os.path.join(folder, made[0])).active.values)
                if len(rows) != 2 or "taken out of the cookie line" not in err:
                    fail(f"{form!r}: rows {rows}\n{err}")
            elif made or "Begin" in out or "copy the value of JSESSIONID alone" not in out:
                fail(f"{form!r}: {made}\n{out}")
            for name in os.listdir(folder):
                if name.startswith("one2"):
                    os.remove(os.path.join(folder, name))
        os.remove(one)
        print(f"piped cookie lines: {len(forms) - 1} forms gave the session value, "
              "one without it ended the run before the start line")

        # Ctrl+C at the first prompt.
        t = Terminal(env, work)
        t.wait_for(ASK_PATH)
        t.type("半个")
        t.read(0.5)
        t.type("\x03")
        status = close_window(t)
        if status != 1:
            fail(f"Ctrl+C at a prompt: exit status {status}", t)
        if results(folder):
            fail("Ctrl+C at a prompt left a result", t)
        print("Ctrl+C at a prompt: exit status 1, nothing created")

        # Ctrl+C while the run goes on, once rows are saved.
        t = Terminal(env, work)
        for prompt, answer in [(ASK_PATH, typed_path), (ASK_SESSION, SESSION), (ASK_KEYWORD, "流量"),
                               (ASK_ACTIVITY, "5G"), (ASK_MEANS, "月享")]:
            t.wait_for(prompt)
            if prompt == ASK_PATH:
                settle(t)
            t.type(answer + "\r")
        end = time.time() + 60
        saved = 0
        while time.time() < end and saved < 3:
            t.read(0.3)
            names = results(folder)
            if names:
                try:
                    saved = len(list(openpyxl.load_workbook(os.path.join(folder, names[0])).active.values)) - 1
                except Exception:
                    pass
        if saved < 3:
            fail("the run saved no rows to interrupt", t)
        t.type("\x03")
        status = close_window(t)
        if status != 1:
            fail(f"Ctrl+C during the run: exit status {status}", t)
        names = results(folder)
        rows = list(openpyxl.load_workbook(os.path.join(folder, names[0])).active.values)
        if len(rows) - 1 < saved:
            fail(f"Ctrl+C during the run lost rows: {len(rows) - 1} after {saved} saved", t)
        print(f"Ctrl+C during the run: exit status 1, {len(rows) - 1} rows kept")
        for name in os.listdir(folder):
            if name != "phones.xlsx":
                os.remove(os.path.join(folder, name))

        window_cases(env, work, folder)
    finally:
        sim.terminate()
        sim.wait()
        shutil.rmtree(work, ignore_errors=True)


def window_cases(env, work, folder):
    win_list = "Z:" + os.path.join(folder, "phones.xlsx").replace("/", "\\")
    # A list that exists but holds no number: refused after the start line (a
    # path that names nothing is asked for again on a terminal instead).
    with open(os.path.join(work, "nonumber.csv"), "w", encoding="utf-8") as f:
        f.write("手机号\n")
    missing = "Z:" + os.path.join(work, "nonumber.csv").replace("/", "\\")
    rest = [(ASK_SESSION, SESSION), (ASK_KEYWORD, "流量"), (ASK_ACTIVITY, "5G"),
            (ASK_MEANS, "月享")]
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    closed = f"http://127.0.0.1:{probe.getsockname()[1]}"
    probe.close()
    tls = env["OFFERSCAN_SERVICE_URL"].replace("http://", "https://")
    # name, arguments, shell, stdin, answers, waits, exit status, texts shown,
    # service address (None: the simulator's)
    cases = [
        ("double-clicked, a list without a number", [], [], None, [(ASK_PATH, missing)] + rest,
         True, 1, ["nonumber.csv", "holdsnophonenumber"]),
        ("from cmd, a list without a number", [], ["cmd", "/c"], None,
         [(ASK_PATH, missing)] + rest, False, 1, ["nonumber.csv", "holdsnophonenumber"]),
        ("double-clicked, arguments refused", ["a", "b"], [], None, [], True, 2,
         ["usage:offerscan"]),
        ("a dropped list", [win_list], [], None, rest, True, 0,
         [visible((ASK_PATH + win_list).encode()), "Finish"]),
        ("input redirected", [], [], subprocess.DEVNULL, [], False, 1, ["inputended"]),
        # The first exchange gets no connection: the run ends at once with its
        # account, naming the address and where it is set.
        ("a wrong address", [win_list], [], None, rest, True, 1,
         [visible(f"the service at {closed} cannot be reached".encode()), "connectionwasrefused",
          "environmentvariableOFFERSCAN_SERVICE_URL"], closed),
        # Schannel's handshake with a server that speaks plain HTTP.
        ("no TLS at the address", [win_list], [], None, rest, True, 1,
         [visible(f"the service at {tls} cannot be reached".encode()),
          "thesecureconnectionfailed"], tls),
    ]
    for name, args, shell, stdin, answers, waits, expected, texts, *address in cases:
        case_env = dict(env, OFFERSCAN_SERVICE_URL=address[0]) if address else env
        t = Terminal(case_env, work, args, shell, stdin)
        for n, (prompt, answer) in enumerate(answers):
            t.wait_for(prompt)
            if n == 0:
                settle(t)
            t.type(answer + "\r")
        if waits:
            status = close_window(t)
        else:
            status = t.finish(120)
            if visible(HOLD.encode()) in visible(t.raw):
                fail(f"{name}: asked for Enter", t)
        if status != expected:
            fail(f"{name}: exit status {status}, not {expected}", t)
        for text in texts:
            if text not in visible(t.raw):
                fail(f"{name}: {text!r} not shown", t)
        if address and "登录状态过期" in visible(t.raw):
            fail(f"{name}: shown as an expired session", t)
        print(f"{name}: exit status {status}, {'waited' if waits else 'did not wait'} for Enter")
    for name in os.listdir(folder):
        if name != "phones.xlsx":
            os.remove(os.path.join(folder, name))
    if PROBE:
        watched_run(env, work, win_list, rest)


def watched_run(env, work, win_list, answers):
    log = os.path.join(work, "probe.log")
    t = Terminal(env, work, [win_list], [PROBE, "Z:" + log.replace("/", "\\")])
    for n, (prompt, answer) in enumerate(answers):
        t.wait_for(prompt)
        if n == 0:
            settle(t)
        t.type(answer + "\r")
    status = t.finish(120)
    if status != 0:
        fail(f"watched run: exit status {status}", t)
    lines = open(log, encoding="utf-8").read().splitlines()
    quick = [line for line in lines if line.startswith("quickedit")]
    titles = [line[6:] for line in lines if line.startswith("title ")]
    if quick != ["quickedit on", "quickedit off", "quickedit on"]:
        fail(f"QuickEdit during the run: {quick}", t)
    # The end's title lasts only as long as the exit takes here (no window of
    # its own waits), too short for the probe to see for sure; the title
    # before the run is back after it.
    progress = [title for title in titles if re.match(r"offerscan \d+/9 \d+%", title)]
    if len(progress) < 5 or titles[-1] != titles[0]:
        fail(f"titles: {titles}", t)
    off, back = lines.index("quickedit off"), len(lines) - 1 - lines[::-1].index("quickedit on")
    # One sample may see two changes; the titles seen while QuickEdit was off
    # are the walk's.
    if not [line for line in lines[off:back] if line.startswith("title offerscan 1/9")]:
        fail(f"QuickEdit was not off while the numbers were processed: {lines}", t)
    print(f"watched run: QuickEdit off during the run and back after; titles {progress[0]!r} "
          f"to {titles[-1]!r}")


main()
