#!/usr/bin/python3
"""The program itself on a phone list, as staff start it: seconds from its
start to its "Read N numbers" line on standard error, its peak RSS at that
line (VmHWM read as the line arrives), and the seconds from a Ctrl+C sent
then to its exit (its account saved). The service address is a loopback port that
never answers, so the run is still at its first request when the line comes. The
list is copied into a scratch folder first: the run's files go beside it.

usage: read_line.py PROGRAM LIST"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def main():
    program, source = sys.argv[1:3]
    with tempfile.TemporaryDirectory() as work:
        listing = os.path.join(work, os.path.basename(source))
        shutil.copy(source, listing)
        answers = "\n".join([listing, "0123456789ABCDEF", "流量", "5G", "月享"]) + "\n"
        # A loopback port that listens and never accepts: the connection is
        # made by the kernel and the first request waits for an answer that
        # never comes, so the run is still at its first number.
        silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        env = dict(os.environ, OFFERSCAN_SERVICE_URL="http://127.0.0.1:%d" % silent.getsockname()[1],
                   OFFERSCAN_LANG="en")
        start = time.perf_counter()
        child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, env=env)
        child.stdin.write(answers.encode())
        child.stdin.close()
        numbers = peak_kib = None
        for line in child.stderr:
            if line.startswith(b"Read "):
                seconds = time.perf_counter() - start
                with open("/proc/%d/status" % child.pid) as status:
                    for field in status:
                        if field.startswith("VmHWM:"):
                            peak_kib = int(field.split()[1])
                numbers = int(line.split()[1])
                break
        if numbers is None:
            child.kill()
            sys.exit("no Read line")
        interrupted = time.perf_counter()
        child.send_signal(signal.SIGINT)
        for _ in child.stderr:
            pass
        child.wait()
        stopped = time.perf_counter() - interrupted
    print("read_line entries=%d seconds=%.6f peak_rss_kib=%d interrupt_seconds=%.6f" % (
        numbers, seconds, peak_kib, stopped))


if __name__ == "__main__":
    main()
