#!/usr/bin/env python3
"""Whole-process benchmarks beside the tools a user would otherwise pick.

Each row runs our command and its reference several times, takes the medians
and prints their ratio (ours / reference): below 1 means we are faster.
Usage: compare.py BUILD_DIR DATA_DIR [--runs N] [--only NAME]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def timed(argv, stdin_path=None, env=None):
    """Wall-clock seconds of one run; stdout goes to /dev/null."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    result = subprocess.run(argv, stdin=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    if result.returncode not in (0, 3):
        sys.exit(f"failed ({result.returncode}): {' '.join(argv)}\n{result.stderr.decode()}")
    return elapsed


def peak_memory_kib(argv):
    result = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(match.group(1)) if match else -1


class Bench:
    def __init__(self, build, data, runs):
        self.apps = os.path.join(build, "src", "apps")
        self.tools = os.path.join(build, "bench")
        self.data = data
        self.runs = runs
        self.scripts = tempfile.mkdtemp(prefix="folio-bench-")
        self.rows = []

    def path(self, name):
        return os.path.join(self.data, name)

    def folioglyph(self, image, keys, name):
        script = os.path.join(self.scripts, name + ".keys")
        with open(script, "w") as f:
            f.write(keys)
        image_argument = [image] if image else []
        return [os.path.join(self.apps, "folioglyph")] + image_argument + ["--keys", script]

    def row(self, name, ours, reference, reference_name, goal, **reference_kwargs):
        # Runs taken in turns, so that a change of load on the machine falls
        # on both sides alike.
        timed(ours)  # warm the page cache
        timed(reference, **reference_kwargs)
        ours_runs, reference_runs = [], []
        for _ in range(self.runs):
            ours_runs.append(timed(ours))
            reference_runs.append(timed(reference, **reference_kwargs))
        ours_seconds = statistics.median(ours_runs)
        reference_seconds = statistics.median(reference_runs)
        ratio = ours_seconds / reference_seconds
        self.rows.append((name, ours_seconds, reference_name, reference_seconds, ratio, goal))
        print(f"{name:48} {ours_seconds * 1000:9.1f} ms  {reference_name:22} "
              f"{reference_seconds * 1000:9.1f} ms  ratio {ratio:5.2f}  (goal {goal})", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("data")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    b = Bench(args.build, args.data, args.runs)

    big_image, big_file = b.path("big32k.img"), b.path("big32k.img.BIG.BIN")
    dir_image = b.path("dir.img")
    only = args.only

    def wanted(key):
        return not only or only in key

    print(f"medians of {args.runs} runs each\n")
    if wanted("hex"):
        b.row("1. V hex view, End over 256 MiB",
              b.folioglyph(big_image, "v2BIG.BIN{Enter}{End}{Esc}{Esc}x", "hex"),
              ["xxd", big_file], "xxd > /dev/null", "<= 0.5")
    if wanted("text"):
        b.row("2. V text view, End over 256 MiB",
              b.folioglyph(big_image, "v3BIG.BIN{Enter}{End}{Esc}{Esc}x", "text"),
              ["xxd", big_file], "xxd > /dev/null", "<= 0.25")
    if wanted("hexc"):
        # The reference formats as many bytes as the directory holds.
        dir_bytes = os.path.join(b.scripts, "many.dir")
        subprocess.run(b.folioglyph(dir_image, "d\\OUT\\MANY.DIR{Enter}\\MANY{Enter}x", "d"),
                       check=True, stdout=subprocess.DEVNULL)
        with open(dir_bytes, "wb") as f:
            f.write(subprocess.run(["mtype", "-i", dir_image, "::/OUT/MANY.DIR"],
                                   capture_output=True, env=MTOOLS_ENV).stdout)
        b.row("3. C of a 5000-entry directory",
              b.folioglyph(dir_image, "c\\OUT\\MANY.HEX{Enter}\\MANY{Enter}x", "c"),
              ["xxd", dir_bytes], "xxd of its bytes", "< 1")
    if wanted("read"):
        for image, label in (("mid2k.img", "2 KiB"), ("mid16k.img", "16 KiB"),
                             ("big32k.img", "32 KiB")):
            dos_path = "\\BIG.BIN" if image == "big32k.img" else "\\MID.BIN"
            host_file = b.path(image + "." + dos_path[1:])
            ours = [os.path.join(b.tools, "dos_read"), b.path(image), dos_path]
            b.row(f"4. DOS reads of 20000 bytes, {label} clusters", ours,
                  ["mtype", "-i", b.path(image), "::" + dos_path.replace("\\", "/")],
                  "mtype", "<= 0.67", env=MTOOLS_ENV)
            b.row(f"4. DOS reads of 20000 bytes, {label} clusters", ours,
                  ["cat", host_file], "cat of host bytes", "-")
    if wanted("start"):
        demo = os.path.join(b.scripts, "demo.img")
        if not os.path.exists(demo):
            subprocess.run([os.path.join(b.apps, "folioprep"), "demo", demo], check=True,
                           stdout=subprocess.DEVNULL)
        # No image: the built-in demo volume, made in memory at every start;
        # mdir reads the same volume saved by folioprep.
        b.row("5. start-up to the main menu, demo volume", b.folioglyph(None, "", "start"),
              ["mdir", "-i", demo, "::/"], "mdir of it saved", "<= 2", env=MTOOLS_ENV)
        for image, label in ((demo, "demo volume saved"), (dir_image, "FAT16 image")):
            b.row(f"5. start-up to the main menu, {label}", b.folioglyph(image, "", "start"),
                  ["mdir", "-i", image, "::/"], "mdir", "<= 2", env=MTOOLS_ENV)
    if wanted("memory"):
        small = peak_memory_kib(b.folioglyph(b.path("small1m.img"),
                                             "v2BIG.BIN{Enter}{End}{Esc}{Esc}x", "m1"))
        large = peak_memory_kib(b.folioglyph(big_image, "v2BIG.BIN{Enter}{End}{Esc}{Esc}x", "m2"))
        print(f"6. peak memory of run 1: 1 MiB file {small} KiB, 256 MiB file {large} KiB "
              f"(goal: the same)")


if __name__ == "__main__":
    main()
