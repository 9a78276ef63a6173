#!/usr/bin/python3
"""Every speed goal of velmarn-batch as a ratio, measured in one run.

    bench/goal_speed.py [BUILD_DIR] [--base BASE_BUILD_DIR] [--pairs N] [--hours H] [--jobs J]
                        [--long-peers] [--work DIR] [--parts long,corpus,one-core,memory,gate]

Each figure is the median of N interleaved pairs (the two commands run one
after the other, N times over, and the ratio taken pair by pair), so that a
change of the machine's load moves both sides alike. Runs at -j 1 are pinned
to one processor, runs at -j J to the first J the process may use (taskset,
when it is there). Inputs are made once with make_speech under DIR (default
$TMPDIR/velmarn-bench-goals): one recording of H hours at 16000 Hz (10 by
default, 1.2 GB), a corpus of 120 recordings of 2 to 4 s (3 s on average),
and 20 minutes of it as FLAC and as 44.1 kHz stereo WAV (sox). The peers
run as their users run a batch, one process per file with xargs -P J, each
skipped when not installed (Debian: speech-tools for pda, aubio-tools for
aubiopitch, praat, sptk for RAPT); on the long recording only with
--long-peers. With --base, the one-core figures, the memory, the start of a
process and the corpus at -j J are also taken of a second build (the tree
before a change) beside this one, interleaved pair by pair.

Each figure is printed with the load average (one minute) of the machine
when it was taken. Beside goals 3 and 4, where the time goes: the processor
time at -j J against -j 1 (how much slower each thread's work is side by
side) and the share of J processors the run kept busy; beside the corpus,
the start of a process and the file system's part (the same run with its
tables in memory). Goals 4 and 5 are taken twice: with the tables written
into a new folder for every run (as a user's run writes them) and over the
last run's tables (where ext4 writes each new table out at its rename over
the old one); the peers write new files or over their last ones alike.
--parts runs some of the goals alone.

The goals, each printed with its figure:
  1. 10 h, default (tracked) method, -j J: at most 1.3 x the classic method's time at -j J
  2. 10 h, tracked: at least 10 x faster at -j J than at -j 1
  3. 10 h, classic: at least 85 % parallel efficiency at -j J
  4. the corpus: speed-up of at least 10 at -j J (both methods)
  5. the corpus, classic, -j J: at most 1/8 of pda under xargs -P J
  6. one core: nothing slower than the base build (10 minutes, both methods, -j 1)
  7. memory at -j J bounded as in the base build (10 h, peak resident set)
  8. the default relative gate costs at most 1.05 x a fixed gate at the level it finds (FLAC, 44.1 kHz stereo)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

CONDITIONS = "freq=16000\nmin=80\nmax=500\nframe=10\nwindow=40\ndots=1\nvoiced=0.8\nampl=30\norder=12\n"


def run(command, cpus=None, fresh=None):
    """Wall seconds, peak resident set (KiB) and processor seconds (user and
    system, of every thread) of one run of command. A table the command
    writes (-o FILE) is removed before, so that every run writes a new one
    (replacing a table of 200 MB costs ext4 a flush and the freeing of its
    blocks, about 0.07 s here). With fresh, "{fresh}" in the command is a
    new folder under fresh for every run, so that the run writes its tables
    into a new folder as a user's first run does, rather than over the last
    run's (pairs() removes them all at its end: removing them before each
    run would have the file system still freeing the last ones during it)."""
    if "-o" in command:
        table = command[command.index("-o") + 1]
        if os.path.isfile(table):
            os.remove(table)
    if fresh:
        fresh_runs[0] += 1
        folder = os.path.join(fresh, str(fresh_runs[0]))
        command = [argument.replace("{fresh}", folder) for argument in command]
    if cpus and shutil.which("taskset"):
        command = ["taskset", "-c", cpus] + command
    start = time.perf_counter()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("goal_speed.py: failed: " + " ".join(command))
    return seconds, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


# The processor seconds of the last pairs() call's two sides (medians).
last_processor = [0.0, 0.0]
# The runs so far that wrote into a new folder.
fresh_runs = [0]


def pairs(a, b, count):
    """Median wall time of a and of b, and the median of the pairs' ratios a / b."""
    times_a, times_b, ratios, cpu_a, cpu_b = [], [], [], [], []
    for _ in range(count):
        ta, _, ca = run(*a)
        tb, _, cb = run(*b)
        times_a.append(ta)
        times_b.append(tb)
        cpu_a.append(ca)
        cpu_b.append(cb)
        ratios.append(ta / tb)
    for command in (a, b):
        if len(command) > 2 and command[2]:
            shutil.rmtree(command[2], ignore_errors=True)
    last_processor[:] = [statistics.median(cpu_a), statistics.median(cpu_b)]
    return statistics.median(times_a), statistics.median(times_b), statistics.median(ratios)


def load_average():
    return float(open("/proc/loadavg").read().split()[0])


def shell(text, cpus=None):
    return (["sh", "-c", text], cpus)


class bench:
    def __init__(self, options):
        self.options = options
        self.build = os.path.abspath(options.build)
        self.jobs = options.jobs
        allowed = sorted(os.sched_getaffinity(0))
        self.one_cpu = str(allowed[-1])
        self.all_cpus = ",".join(str(c) for c in allowed[:self.jobs])
        self.work = options.work
        os.makedirs(self.work, exist_ok=True)
        os.chdir(self.work)

    def batch(self, build, jobs, *arguments):
        cpus = self.one_cpu if jobs == 1 else self.all_cpus
        return ([os.path.join(build, "velmarn-batch"), "-q", "-j", str(jobs)] + list(arguments), cpus)

    def corpus_batch(self, build, jobs, method, tables, *arguments):
        """The corpus into a folder of tables: "new" (the folder removed
        before every run) or "replacing" (each table over the last run's)."""
        if tables == "new":
            command, cpus = self.batch(build, jobs, "-m", method, *arguments, "-o", "{fresh}/", "corpus")
            return (command, cpus, "out/corpus-new")
        return self.batch(build, jobs, "-m", method, *arguments, "-o", "out/corpus-replacing/", "corpus")

    def make_inputs(self):
        speech = os.path.join(self.build, "make_speech")
        with open("c.cfg", "w") as conditions:
            conditions.write(CONDITIONS)
        long_name = "long%gh.raw" % self.options.hours
        if not os.path.exists(long_name):
            subprocess.run([speech, long_name, "16000", str(int(self.options.hours * 3600)), "16"], check=True)
        os.makedirs("corpus", exist_ok=True)
        for i in range(1, 121):
            for ext in ("wav", "raw"):
                name = "corpus/s%d.%s" % (i, ext)
                if not os.path.exists(name):
                    subprocess.run([speech, name, "16000", str(2 + i % 3), "16"], check=True)
        if not os.path.exists("m20.wav"):
            subprocess.run([speech, "m20.wav", "16000", "1200", "16"], check=True)
        if shutil.which("sox"):
            if not os.path.exists("m20.flac"):
                subprocess.run(["sox", "m20.wav", "m20.flac"], check=True)
            if not os.path.exists("m20s.wav"):
                subprocess.run(["sox", "m20.wav", "-r", "44100", "-c", "2", "m20s.wav"], check=True)
        if not os.path.exists("ten.raw"):
            subprocess.run([speech, "ten.raw", "16000", "600", "16"], check=True)
        with open("corpus.list", "w") as listing:
            listing.write("".join(os.path.abspath("corpus/s%d.wav" % i) + "\n" for i in range(1, 121)))
        os.makedirs("out", exist_ok=True)
        self.long = long_name

    def report(self, goal, figure, target, met):
        print("%-70s %-28s %-30s load %.1f" % (goal, figure, "met" if met else "NOT met (goal: %s)" % target,
                                               load_average()))
        sys.stdout.flush()

    def where_time_goes(self, what, one, many, wall_many):
        """Efficiency at -j J split in two: the processor time the work takes
        at -j J against -j 1 (more than 1: each thread's work is slower side by
        side, from shared caches, memory, the clock or other people's work on
        the same processors), and the share of J processors x the wall time
        the run kept busy (less than 1: start-up, a serial part, a tail, or
        threads waiting)."""
        j = self.jobs
        inflation = many / one if one > 0 else 0
        busy = many / (j * wall_many) if wall_many > 0 else 0
        print("   %s: processor time -j %d / -j 1 %.2f (%.3f s / %.3f s), busy share of %d x wall %.0f %%"
              % (what, j, inflation, many, one, j, 100 * busy))

    def long_recording(self):
        n, j = self.options.pairs, self.jobs
        raw = ["--raw", "16000", "-c", "c.cfg"]
        tracked_j = self.batch(self.build, j, *raw, "-o", "out/t.csv", self.long)
        classic_j = self.batch(self.build, j, *raw, "-m", "classic", "-o", "out/c.csv", self.long)
        tracked_1 = self.batch(self.build, 1, *raw, "-o", "out/t1.csv", self.long)
        classic_1 = self.batch(self.build, 1, *raw, "-m", "classic", "-o", "out/c1.csv", self.long)
        hours = "%g h" % self.options.hours
        t, c, ratio = pairs(tracked_j, classic_j, n)
        self.report("1. %s tracked -j %d / classic -j %d (%.2f s / %.2f s)" % (hours, j, j, t, c),
                    "%.2f x" % ratio, "<= 1.3", ratio <= 1.3)
        t1, t, ratio = pairs(tracked_1, tracked_j, n)
        self.report("2. %s tracked -j 1 / -j %d (%.2f s / %.2f s)" % (hours, j, t1, t),
                    "%.1f x faster" % ratio, ">= 10", ratio >= 10)
        c1, c, ratio = pairs(classic_1, classic_j, n)
        self.report("3. %s classic -j 1 / -j %d (%.2f s / %.2f s), efficiency" % (hours, j, c1, c),
                    "%.0f %% (speed-up %.1f)" % (100 * ratio / j, ratio), ">= 85 %", ratio / j >= 0.85)
        self.where_time_goes("%s classic" % hours, last_processor[0], last_processor[1], c)
        if self.options.long_peers:
            self.long_peers(c, t)

    def corpus(self):
        """Goals 4 and 5 twice: tables written into a new folder, as a
        user's usual run, and each replacing the last run's table, where
        ext4 writes the new one out at the rename (its guard for a table
        replaced just before a crash)."""
        n, j = self.options.pairs * 3, self.jobs
        for tables in ("new", "replacing"):
            for method in ("classic", "tracked"):
                one = self.corpus_batch(self.build, 1, method, tables)
                many = self.corpus_batch(self.build, j, method, tables)
                a, b, ratio = pairs(one, many, n)
                self.report("4. corpus of 120 x 3 s, %s tables, %s -j 1 / -j %d (%.4f s / %.4f s)"
                            % (tables, method, j, a, b), "speed-up %.1f" % ratio, ">= 10", ratio >= 10)
                self.where_time_goes("corpus, %s" % method, last_processor[0], last_processor[1], b)
        self.corpus_costs()
        for tables in ("new", "replacing"):
            self.corpus_peers(tables)

    def corpus_peers(self, tables):
        """The corpus, classic, against each peer run one process per file,
        both writing new files (tables == "new") or over the last run's."""
        n, j = self.options.pairs * 3, self.jobs
        batch = self.corpus_batch(self.build, j, "classic", tables, "-c", "c.cfg")
        folder = "{fresh}" if tables == "new" else "out/peers-replacing"
        for name, program, command in self.peers(folder):
            if not shutil.which(program):
                print("   %-40s not installed: skipped" % name)
                continue
            each = "mkdir -p %s && xargs -P %d -n 1 sh -c '%s' _ < corpus.list" % (folder, j, command)
            peer = shell(each, self.all_cpus) + (("out/peers-new",) if tables == "new" else ())
            b, p, ratio = pairs(batch, peer, n)
            mark = "5. " if name == "pda" else "   "
            line = "%scorpus, %s files, classic -j %d / %s under xargs -P %d (%.4f s / %.4f s)" % (
                mark, tables, j, name, j, b, p)
            if name == "pda":
                self.report(line, "%.3f (1/%.1f)" % (ratio, 1 / ratio), "<= 1/8", ratio <= 0.125)
            else:
                print("%-70s %.3f (1/%.1f)%s load %.1f" % (line, ratio, 1 / ratio, " " * 45, load_average()))

    def corpus_costs(self):
        """What the corpus's -j J run spends beside the analysis: the start
        of a process (velmarn-batch --version against a process that links
        nothing) and the file system (the same run into a new folder in
        memory, /dev/shm, against a new folder in the work folder)."""
        n, j = self.options.pairs * 3, self.jobs
        batch = os.path.join(self.build, "velmarn-batch")
        start, bare, _ = pairs(([batch, "--version"], self.all_cpus), (["true"], self.all_cpus), n)
        print("   process start-up: velmarn-batch --version %.4f s, true %.4f s  load %.1f" % (start, bare, load_average()))
        if self.options.base:
            base = os.path.abspath(self.options.base)
            new, old, ratio = pairs(([batch, "--version"], self.all_cpus),
                                    ([os.path.join(base, "velmarn-batch"), "--version"], self.all_cpus), n * 3)
            print("   process start-up, this build / base: %.4f s / %.4f s (%.2f x)  load %.1f"
                  % (new, old, ratio, load_average()))
            for method in ("classic", "tracked"):
                for tables in ("new", "replacing"):
                    new, old, ratio = pairs(self.corpus_batch(self.build, j, method, tables),
                                            self.corpus_batch(base, j, method, tables), n)
                    print("   corpus, %s tables, %s -j %d, this build / base: %.4f s / %.4f s (%.3f x)  load %.1f"
                          % (tables, method, j, new, old, ratio, load_average()))
        if not os.path.isdir("/dev/shm"):
            return
        memory = "/dev/shm/velmarn-bench-goals-corpus/"
        for method in ("classic", "tracked"):
            disk, shm, ratio = pairs(self.corpus_batch(self.build, j, method, "new"),
                                     self.batch(self.build, j, "-m", method, "-o", "{fresh}/", "corpus")
                                     + (memory,), n)
            print("   corpus, %s -j %d, tables in the work folder / in memory: %.4f s / %.4f s (%.2f x)  load %.1f"
                  % (method, j, disk, shm, ratio, load_average()))
        shutil.rmtree(memory, ignore_errors=True)

    def peers(self, folder="out"):
        sptk = ("sox \"$1\" -t raw - | sptk x2x +sf | sptk pitch -a 0 -s 16 -p 160 -L 80 -H 500"
                " > %s/$(basename \"$1\").rapt")
        with open("pitch.praat", "w") as script:
            script.write("form Pitch\n    sentence input\n    sentence output\nendform\nRead from file: input$\n"
                         "To Pitch (ac): 0.01, 80, 15, \"no\", 0.03, 0.45, 0.01, 0.35, 0.14, 500\n"
                         "Save as short text file: output$\n")
        return [(name, program, command % folder) for name, program, command in [
            ("pda", "pda", 'pda "$1" -o %s/$(basename "$1").f0 -L -shift 0.01 -fmin 80 -fmax 500 -otype ascii'),
            ("aubio schmitt", "aubiopitch",
             'aubiopitch -i "$1" -p schmitt -H 160 -B 640 -r 16000 > %s/$(basename "$1").schmitt'),
            ("aubio yinfast", "aubiopitch",
             'aubiopitch -i "$1" -p yinfast -H 160 -B 640 -r 16000 > %s/$(basename "$1").yinfast'),
            ("SPTK RAPT", "sptk", sptk),
            ("praat ac", "praat", 'praat --run pitch.praat "$1" %s/$(basename "$1").Pitch'),
        ]]

    def long_peers(self, classic_seconds, tracked_seconds):
        if not shutil.which("sox"):
            return
        if not os.path.exists("long.wav"):
            subprocess.run(["sox", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", self.long,
                            "long.wav"], check=True)
        with open("long.list", "w") as listing:
            listing.write(os.path.abspath("long.wav") + "\n")
        for name, program, command in self.peers():
            if not shutil.which(program) or name == "praat ac":
                continue
            seconds = run(["sh", "-c", "xargs -n 1 sh -c '%s' _ < long.list" % command])[0]
            print("   %g h, %-20s %8.2f s: classic -j %d takes %.3f of it, tracked %.3f" %
                  (self.options.hours, name, seconds, self.jobs, classic_seconds / seconds,
                   tracked_seconds / seconds))

    def one_core(self):
        if not self.options.base:
            print("6. one core against a base build: give --base BASE_BUILD_DIR")
            return
        base = os.path.abspath(self.options.base)
        for method in ("tracked", "classic"):
            arguments = ["--raw", "16000", "-c", "c.cfg", "-m", method, "-o", "out/ten.csv", "ten.raw"]
            new, old, ratio = pairs(self.batch(self.build, 1, *arguments), self.batch(base, 1, *arguments),
                                    self.options.pairs * 2)
            self.report("6. 10 min, %s -j 1, this build / base (%.3f s / %.3f s)" % (method, new, old),
                        "%.3f x" % ratio, "<= 1.0 (within the scatter)", ratio <= 1.02)

    def memory(self):
        builds = [("this build", self.build)]
        if self.options.base:
            builds.append(("base", os.path.abspath(self.options.base)))
        for method in ("tracked", "classic"):
            figures = []
            for name, build in builds:
                command = self.batch(build, self.jobs, "--raw", "16000", "-c", "c.cfg", "-m", method,
                                     "-o", "out/m.csv", self.long)
                figures.append("%s %.1f MiB" % (name, run(*command)[1] / 1024))
            print("7. %g h, %s -j %d, peak resident set: %s  load %.1f" % (self.options.hours, method, self.jobs,
                                                                         ", ".join(figures), load_average()))

    def gate(self):
        for name in ("m20.flac", "m20s.wav"):
            if not os.path.exists(name):
                print("8. %s: no sox to make it: skipped" % name)
                continue
            # The fixed gate at the level the relative one finds, so that both
            # runs analyse the same frames and differ only in the gate's pass.
            subprocess.run([os.path.join(self.build, "velmarn-batch"), "-q", "-f", "listing", "-o", "out/g.txt",
                            name], check=True)
            with open("out/g.txt") as listing:
                level = next(line.split("=")[1].strip() for line in listing if "Ampl. Thres" in line)
            for jobs in (1, self.jobs):
                relative = self.batch(self.build, jobs, "-o", "out/g.csv", name)
                fixed = self.batch(self.build, jobs, "--gate", level, "-o", "out/g.csv", name)
                r, f, ratio = pairs(relative, fixed, self.options.pairs * 2)
                self.report("8. 20 min %s, -j %d: relative gate / --gate %s (%.3f s / %.3f s)" %
                            (name, jobs, level, r, f),
                            "%.3f x" % ratio, "<= 1.05", ratio <= 1.05)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--base")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--hours", type=float, default=10)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--long-peers", action="store_true")
    parser.add_argument("--parts", default="long,corpus,one-core,memory,gate")
    parser.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "velmarn-bench-goals"))
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    if options.base:
        options.base = os.path.abspath(options.base)
    b = bench(options)
    b.make_inputs()
    load = open("/proc/loadavg").read().split()[:3]
    print("load average before: %s (%d processors, -j %d)" % (" ".join(load), os.cpu_count(), options.jobs))
    parts = options.parts.split(",")
    for name, part in (("long", b.long_recording), ("corpus", b.corpus), ("one-core", b.one_core),
                       ("memory", b.memory), ("gate", b.gate)):
        if name in parts:
            part()
    load = open("/proc/loadavg").read().split()[:3]
    print("load average after: %s" % " ".join(load))


if __name__ == "__main__":
    main()
