#!/usr/bin/env python3
"""Whole-process benchmarks beside the tools a user would otherwise pick.

Each row runs our command and its references several times in turns, takes
the medians and prints their ratios (ours / reference): below 1 means we are
faster. With --before, an earlier build's command is timed in the same turns.
Usage: compare.py BUILD_DIR DATA_DIR [--runs N] [--only NAME] [--before BUILD_DIR]
                  [--clock wall|cpu]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


# "wall": elapsed time; "cpu": the run's user and system time, which the
# other work on a loaded machine changes far less.
CLOCK = "wall"


def timed(argv, stdin_path=None, env=None):
    """Seconds of one run by CLOCK; stdout goes to /dev/null."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=errors,
                                 env=env)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if stdin_path:
            stdin.close()
        if child.returncode not in (0, 3):
            errors.seek(0)
            sys.exit(f"failed ({child.returncode}): {' '.join(argv)}\n"
                     f"{errors.read().decode()}")
    return usage.ru_utime + usage.ru_stime if CLOCK == "cpu" else elapsed


def peak_memory_kib(argv):
    result = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(match.group(1)) if match else -1


class Bench:
    def __init__(self, build, data, runs, before=None):
        # The builds measured: ours, and (with --before) an earlier one.
        self.builds = [("ours", build)] + ([("before", before)] if before else [])
        self.apps = self.apps_of(build)
        self.tools = os.path.join(build, "bench")
        self.data = data
        self.runs = runs
        self.scripts = tempfile.mkdtemp(prefix="folio-bench-")

    def path(self, name):
        return os.path.join(self.data, name)

    def apps_of(self, build):
        return os.path.join(build, "src", "apps")

    def folioglyph(self, image, keys, name):
        """Our command for a build: folioglyph on image with the key script."""
        script = os.path.join(self.scripts, name + ".keys")
        with open(script, "w") as f:
            f.write(keys)
        image_argument = [image] if image else []
        return lambda build: ([os.path.join(self.apps_of(build), "folioglyph")] + image_argument +
                              ["--keys", script])

    def row(self, name, ours, reference=None, reference_name=None, goal=None, env=None,
            references=()):
        """ours: an argv, or build -> argv (then run for --before too).
        references: (label, argv, goal, env) each, or one given as
        reference, reference_name, goal and env.

        Every command is run once to warm the page cache, then all of them
        in turns, so that a change of load on the machine falls on all alike.
        """
        if reference is not None:
            references = [(reference_name, reference, goal, env)] + list(references)
        if callable(ours):
            commands = [(label, ours(build), None) for label, build in self.builds]
        else:
            commands = [("ours", ours, None)]
        builds = len(commands)
        commands += [(label, argv, env) for label, argv, _, env in references]
        for _, argv, env in commands:
            timed(argv, env=env)
        runs = [[] for _ in commands]
        for _ in range(self.runs):
            for times, (_, argv, env) in zip(runs, commands):
                times.append(timed(argv, env=env))
        medians = [statistics.median(times) for times in runs]
        print(name, flush=True)
        print("    " + "   ".join(f"{label} {seconds * 1000:.1f} ms" for (label, _, _), seconds
                                  in zip(commands[:builds], medians[:builds])))
        for (label, _, goal, _), seconds in zip(references, medians[builds:]):
            ratios = "  ".join(f"{build_label} {ours_seconds / seconds:5.2f}" for
                               (build_label, _, _), ours_seconds in zip(commands, medians[:builds]))
            print(f"    {label:24} {seconds * 1000:9.1f} ms   ratio {ratios}   (goal {goal})",
                  flush=True)


def file_system_of(path):
    return subprocess.run(["df", "--output=fstype", path], capture_output=True,
                          text=True).stdout.split()[-1]


def journal_places(b):
    """Folders for journals: beside the image, and on tmpfs where there is one."""
    places = [b.path("journals")]
    if os.path.isdir("/dev/shm") and file_system_of("/dev/shm") == "tmpfs":
        places.append(tempfile.mkdtemp(prefix="folio-bench-", dir="/dev/shm"))
    return places


def written_bytes(io_log):
    """Bytes written to the volume, from an --io-log."""
    sectors = 0
    with open(io_log) as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] == "W":
                sectors += int(fields[2])
    return sectors * 512


JOURNALED_COMMANDS = (
    ("C of a 5000-entry directory", "c\\OUT\\MANY.HEX{Enter}\\MANY{Enter}x", "jc"),
    ("REPLACE of a 5000-entry directory", "r2\\OUT\\MANY.DIR{Enter}\\MANY{Enter}x", "jr"))


def journal_rows(b, dir_image, build):
    """7. The undo journal's cost: C and REPLACE with and without --journal,
    the journal beside the image and on tmpfs (each row names its file
    system), a new journal each run and one journal that every run appends
    to; then the journal's bytes per byte written."""
    # REPLACE needs a back-up of \MANY to write back over it.
    subprocess.run(b.folioglyph(dir_image, "d\\OUT\\MANY.DIR{Enter}\\MANY{Enter}x", "jd")(build),
                   check=True, stdout=subprocess.DEVNULL)
    places = journal_places(b)
    for place in places:
        os.makedirs(place, exist_ok=True)
        file_system = file_system_of(place)
        for label, keys, name in JOURNALED_COMMANDS:
            command = b.folioglyph(dir_image, keys, name)
            run = " ".join(command(build))
            plain = ["sh", "-c", f"exec {run}"]

            def journaled(journal_of):
                return lambda each: ["sh", "-c",
                                     f"exec {' '.join(command(each))} --journal {journal_of(each)}"]
            # A new journal each time (named by the shell's process number),
            # so that every run pays for making one; both sides start through sh.
            b.row(f"7. {label}, new --journal on {file_system}",
                  journaled(lambda each: f"{place}/$$.jnl"), plain,
                  "the same without", "<= 1.5 disk, <= 1.2 tmpfs")
            # One journal per build that every run appends to, and a run
            # reads what it holds first.
            existing = {each: os.path.join(place, f"{name}-{index}.jnl")
                        for index, (_, each) in enumerate(b.builds)}
            for each in existing:
                subprocess.run(["sh", "-c", f"exec {' '.join(command(each))} --journal "
                                f"{existing[each]}"], check=True, stdout=subprocess.DEVNULL)
            first_size = os.path.getsize(existing[build])
            b.row(f"7. {label}, existing --journal on {file_system}",
                  journaled(lambda each: existing[each]), plain,
                  "the same without", "<= 1.5 disk, <= 1.2 tmpfs")
            print(f"    (the existing journal grew from {first_size:,} to "
                  f"{os.path.getsize(existing[build]):,} bytes over the runs)", flush=True)
    place = places[0]
    for label, keys, name in JOURNALED_COMMANDS:
        journal = os.path.join(place, name + "-bytes.jnl")
        io_log = os.path.join(b.scripts, name + ".io-log")
        subprocess.run(b.folioglyph(dir_image, keys, name)(build) +
                       ["--journal", journal, "--io-log", io_log], check=True,
                       stdout=subprocess.DEVNULL)
        recorded, written = os.path.getsize(journal), written_bytes(io_log)
        print(f"8. journal bytes of one {label}: {recorded:,} recorded for {written:,} "
              f"written, {recorded / written:.2f} per byte (goal <= 1.1 for REPLACE)",
              flush=True)
    for place in places:
        shutil.rmtree(place)


# C's previous output in the memory row: truncating it frees every cluster.
PREVIOUS_OUTPUT_BYTES = 10 * 1000 * 1000


def peak_memory_of_c(b, dir_image, previous_bytes, build):
    """Median peak resident memory (KiB) of one C of \\MANY on a copy of the
    image whose \\OUT\\MANY.HEX holds previous_bytes (none when 0)."""
    copy = os.path.join(b.scripts, "memory.img")
    previous = os.path.join(b.scripts, "previous.hex")
    with open(previous, "wb") as f:
        f.write(b"0123456789ABCDE\n" * (previous_bytes // 16))
    peaks = []
    for _ in range(b.runs):
        shutil.copyfile(dir_image, copy)
        subprocess.run(["mdel", "-i", copy, "::/OUT/MANY.HEX"], env=MTOOLS_ENV,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if previous_bytes:
            subprocess.run(["mcopy", "-i", copy, previous, "::/OUT/MANY.HEX"], env=MTOOLS_ENV,
                           check=True)
        peaks.append(peak_memory_kib(b.folioglyph(
            copy, "c\\OUT\\MANY.HEX{Enter}\\MANY{Enter}x", "cm")(build)))
    return statistics.median(peaks)


# The existing journal in the memory row: about 1 MB per C.
EARLIER_JOURNALED_RUNS = 10


def peak_memory_of_journaled_c(b, dir_image, earlier_runs, build):
    """Median peak resident memory (KiB) of one C of \\MANY with --journal,
    the journal holding earlier_runs Cs first (a new journal when 0)."""
    copy = os.path.join(b.scripts, "journaled.img")
    journal = os.path.join(b.scripts, "memory.jnl")
    earlier = os.path.join(b.scripts, "earlier.jnl")
    c = b.folioglyph(copy, "c\\OUT\\MANY.HEX{Enter}\\MANY{Enter}x", "cj")(build)
    shutil.copyfile(dir_image, copy)
    if os.path.exists(earlier):
        os.remove(earlier)
    for _ in range(earlier_runs):
        subprocess.run(c + ["--journal", earlier], check=True, stdout=subprocess.DEVNULL)
    peaks = []
    for _ in range(b.runs):
        if os.path.exists(journal):
            os.remove(journal)
        if earlier_runs:
            shutil.copyfile(earlier, journal)
        peaks.append(peak_memory_kib(c + ["--journal", journal]))
    return statistics.median(peaks), (os.path.getsize(earlier) if earlier_runs else 0)


def directory_bytes(b, dir_image, build):
    """The bytes of \\MANY (made by D) on the host, for xxd to format."""
    dir_bytes = os.path.join(b.scripts, "many.dir")
    if not os.path.exists(dir_bytes):
        subprocess.run(b.folioglyph(dir_image, "d\\OUT\\MANY.DIR{Enter}\\MANY{Enter}x",
                                    "d")(build), check=True, stdout=subprocess.DEVNULL)
        with open(dir_bytes, "wb") as f:
            f.write(subprocess.run(["mtype", "-i", dir_image, "::/OUT/MANY.DIR"],
                                   capture_output=True, env=MTOOLS_ENV).stdout)
    return dir_bytes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("data")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="",
                        choices=("", "hex", "text", "hexc", "scratch", "read", "start", "journal",
                                 "memory"),
                        help="one group of rows")
    parser.add_argument("--before", help="an earlier build, timed in the same turns")
    parser.add_argument("--clock", choices=("wall", "cpu"), default="wall",
                        help="elapsed time (default) or the runs' user and system time")
    args = parser.parse_args()
    global CLOCK
    CLOCK = args.clock
    b = Bench(args.build, args.data, args.runs, args.before)

    big_image, big_file = b.path("big32k.img"), b.path("big32k.img.BIG.BIN")
    dir_image = b.path("dir.img")
    only = args.only

    def wanted(key):
        return not only or only == key

    print(f"medians of {args.runs} runs each, {CLOCK} clock\n")
    if wanted("hex"):
        b.row("1. V hex view, End over 256 MiB",
              b.folioglyph(big_image, "v2BIG.BIN{Enter}{End}{Esc}{Esc}x", "hex"),
              references=[("xxd > /dev/null", ["xxd", big_file], "<= 0.5", None),
                          ("plain C hex dumper", [os.path.join(b.tools, "plain_hex_dump"),
                                                  big_file], "<= 1.0", None)])
    if wanted("text"):
        b.row("2. V text view, End over 256 MiB",
              b.folioglyph(big_image, "v3BIG.BIN{Enter}{End}{Esc}{Esc}x", "text"),
              references=[("xxd > /dev/null", ["xxd", big_file], "<= 0.25", None),
                          ("plain C text layout", [os.path.join(b.tools, "plain_text_layout"),
                                                   big_file], "< 1", None)])
    if wanted("hexc"):
        # The reference formats as many bytes as the directory holds.
        dir_bytes = directory_bytes(b, dir_image, args.build)
        # The floor the writes set: the run's own writes (from its --io-log)
        # replayed with nothing around them, on a copy of the image.
        c_keys = "c\\OUT\\MANY.HEX{Enter}\\MANY{Enter}x"
        c_log = os.path.join(b.scripts, "c.io-log")
        subprocess.run(b.folioglyph(dir_image, c_keys, "c-log")(args.build) + ["--io-log", c_log],
                       check=True, stdout=subprocess.DEVNULL)
        scratch = os.path.join(b.scripts, "scratch.img")
        shutil.copyfile(dir_image, scratch)
        b.row("3. C of a 5000-entry directory", b.folioglyph(dir_image, c_keys, "c"),
              references=[("xxd of its bytes", ["xxd", dir_bytes], "< 1", None),
                          ("its host writes alone", [os.path.join(b.tools, "replay_host_writes"),
                                                     scratch, c_log], "-", None)])
    if wanted("scratch"):
        # No host writes at all: C's own work beside xxd's.
        b.row("3. C of a 5000-entry directory, --scratch",
              lambda build: b.folioglyph(dir_image, "c\\OUT\\MANY.HEX{Enter}\\MANY{Enter}x",
                                         "cs")(build) + ["--scratch"],
              references=[("xxd of its bytes", ["xxd", directory_bytes(b, dir_image, args.build)],
                           "<= 1.0", None)])
    if wanted("read"):
        for image, label in (("mid2k.img", "2 KiB"), ("mid16k.img", "16 KiB"),
                             ("big32k.img", "32 KiB")):
            dos_path = "\\BIG.BIN" if image == "big32k.img" else "\\MID.BIN"
            host_file = b.path(image + "." + dos_path[1:])
            b.row(f"4. DOS reads of 20000 bytes, {label} clusters",
                  lambda build, image=image, dos_path=dos_path: [
                      os.path.join(build, "bench", "dos_read"), b.path(image), dos_path],
                  references=[("mtype", ["mtype", "-i", b.path(image),
                                         "::" + dos_path.replace("\\", "/")], "<= 0.67",
                               MTOOLS_ENV),
                              ("cat of host bytes", ["cat", host_file], "-", None)])
    if wanted("start"):
        demo = os.path.join(b.scripts, "demo.img")
        if not os.path.exists(demo):
            subprocess.run([os.path.join(b.apps, "folioprep"), "demo", demo], check=True,
                           stdout=subprocess.DEVNULL)
        # No image: the built-in demo volume, made in memory at every start;
        # mdir reads the same volume saved by folioprep.
        b.row("5. start-up to the main menu, demo volume", b.folioglyph(None, "", "start"),
              ["mdir", "-i", demo, "::/"], "mdir of it saved", "<= 1.3", env=MTOOLS_ENV)
        for image, label in ((demo, "demo volume saved"), (dir_image, "FAT16 image")):
            b.row(f"5. start-up to the main menu, {label}", b.folioglyph(image, "", "start"),
                  ["mdir", "-i", image, "::/"], "mdir", "<= 2", env=MTOOLS_ENV)
    if wanted("journal"):
        journal_rows(b, dir_image, args.build)
    if wanted("memory"):
        for label, build in b.builds:
            small = peak_memory_kib(b.folioglyph(b.path("small1m.img"),
                                                 "v2BIG.BIN{Enter}{End}{Esc}{Esc}x", "m1")(build))
            large = peak_memory_kib(b.folioglyph(big_image,
                                                 "v2BIG.BIN{Enter}{End}{Esc}{Esc}x", "m2")(build))
            print(f"6. peak memory of run 1 ({label}): 1 MiB file {small} KiB, "
                  f"256 MiB file {large} KiB (goal: the same)")
            empty = peak_memory_of_c(b, dir_image, 0, build)
            over = peak_memory_of_c(b, dir_image, PREVIOUS_OUTPUT_BYTES, build)
            print(f"6. peak memory of C ({label}): over no previous output {empty:.0f} KiB, "
                  f"over 10 MB {over:.0f} KiB: {over / empty:.2f} (goal <= 1.2)", flush=True)
            new, _ = peak_memory_of_journaled_c(b, dir_image, 0, build)
            existing, journal_bytes = peak_memory_of_journaled_c(
                b, dir_image, EARLIER_JOURNALED_RUNS, build)
            print(f"6. peak memory of C with --journal ({label}): a new journal {new:.0f} KiB, "
                  f"one of {journal_bytes:,} bytes {existing:.0f} KiB: {existing / new:.2f} "
                  f"(goal <= 1.2)", flush=True)


if __name__ == "__main__":
    main()
