#!/usr/bin/env python3
"""Runs a command and reports its wall time, CPU time and memory, as every benchmark script here measures a run.

    bench/ownmem.py -o OUT [--append] CMD [ARG...]

OUT gets one line "wall cpu own_peak_MB maxrss_MB minor_faults read_MB": wall and CPU seconds (user + system of
the command and its children), the peak of the process's own memory, the peak resident size the kernel reports,
minor page faults, and the megabytes read from the disk (pages not in the system's file cache). Own memory is
what the process holds: its anonymous and shared-memory pages (RssAnon + RssShmem of /proc/PID/status),
sampled every 2 ms. The resident size counts clean pages of mapped files as well (a mapped database read
through its mapping, the program's libraries): those are the system's file cache, which it reclaims at will,
so the targets are set on own memory, never on the resident size.
The command's output goes to standard output and error as usual. Exits with the command's exit code.
"""
import argparse
import os
import subprocess
import sys
import threading
import time


def own_kib(pid):
    """RssAnon + RssShmem of the process in KiB, or None once it is gone."""
    try:
        with open("/proc/%d/status" % pid, "rb") as f:
            text = f.read()
    except OSError:
        return None
    total = 0
    for line in text.split(b"\n"):
        if line.startswith(b"RssAnon:") or line.startswith(b"RssShmem:"):
            total += int(line.split()[1])
    return total


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-o", "--out", required=True)
    ap.add_argument("--append", action="store_true", help="append to OUT instead of replacing it")
    ap.add_argument("--interval", type=float, default=0.002, help="sampling interval in seconds")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    if not args.cmd:
        ap.error("no command")
    start = time.monotonic()
    proc = subprocess.Popen(args.cmd)
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            v = own_kib(proc.pid)
            if v is not None and v > peak[0]:
                peak[0] = v
            done.wait(args.interval)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    # wait4 gives the child's own usage (its threads included) without counting this script.
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    done.set()
    sampler.join()
    code = os.waitstatus_to_exitcode(status)
    proc.returncode = code
    line = "%.3f %.3f %.1f %.1f %d %.1f\n" % (wall, usage.ru_utime + usage.ru_stime, peak[0] / 1024.0,
                                               usage.ru_maxrss / 1024.0, usage.ru_minflt,
                                               usage.ru_inblock * 512 / 1e6)
    with open(args.out, "a" if args.append else "w") as f:
        f.write(line)
    sys.exit(code)


if __name__ == "__main__":
    main()
