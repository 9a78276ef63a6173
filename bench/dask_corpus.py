#!/usr/bin/python3
"""The corpus goals of velmarn.dask, side by side in one run.

On a localhost cluster of separate worker processes (--workers x
--threads), against velmarn-batch -j N -o DIR/ with N the cluster's worker
threads, timed in interleaved turns (batch, analyse_files().compute(),
write_tables(), again and again) and reported as medians:

  short   --short-files recordings of 1 to 2 s (16 kHz)
  long    ten recordings of 10 minutes (16 kHz)

each on a cluster as Dask starts it and on one whose workers' malloc
thresholds are raised (the nanny's MALLOC_TRIM_THRESHOLD_=65536 would make
any state allocated for each recording cost page faults: the two should
time alike), and analyse_file's peak memory for a recording of 10 s and of
--hours hours at 16 kHz, each in a fresh process, beside the bytes its rows
take.

    PYTHONPATH=build/python bench/dask_corpus.py --batch build/velmarn-batch

The recordings are made once in --data (default a temporary folder); the
long one for the memory takes 1.15 GB at 10 h.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np


def speech_like(seconds, rate, seed):
    """A pulse train whose pitch glides, through one formant, with pauses:
    enough to keep both methods busy as speech does."""
    rng = np.random.default_rng(seed)
    n = int(seconds * rate)
    t = np.arange(n) / rate
    f0 = 120 + 40 * np.sin(2 * np.pi * 0.3 * t + seed)
    phase = np.cumsum(f0 / rate)
    pulses = (np.diff(np.floor(phase), prepend=0) > 0).astype(np.float64)
    kernel = np.exp(-np.arange(80) / 12.0) * np.cos(2 * np.pi * 700 * np.arange(80) / rate)
    signal = np.convolve(pulses, kernel)[:n]
    signal *= (np.sin(2 * np.pi * 0.25 * t + seed) > -0.3)
    signal = signal / (np.abs(signal).max() or 1) * 0.5 + rng.normal(0, 0.003, n)
    return np.clip(np.round(signal * 32767), -32768, 32767).astype("<i2")


def write_wav(path, samples, rate=16000):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def write_long_wav(path, seconds, rate=16000):
    """A long recording written ten seconds at a time."""
    block = speech_like(10, rate, 7)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        for k in range(int(seconds // 10)):
            w.writeframes(np.roll(block, 311 * k).tobytes())


def make_corpora(data, short_files, hours):
    short, long = os.path.join(data, "short"), os.path.join(data, "long")
    if not os.path.isdir(short):
        os.makedirs(short + ".part", exist_ok=True)
        for k in range(short_files):
            write_wav(os.path.join(short + ".part", f"s{k:05d}.wav"), speech_like(1 + (k % 11) / 10, 16000, k))
        os.rename(short + ".part", short)
    if not os.path.isdir(long):
        os.makedirs(long + ".part", exist_ok=True)
        for k in range(10):
            write_long_wav(os.path.join(long + ".part", f"l{k}.wav"), 600)
        os.rename(long + ".part", long)
    memory = os.path.join(data, "memory")
    os.makedirs(memory, exist_ok=True)
    if not os.path.exists(os.path.join(memory, "ten_seconds.wav")):
        write_long_wav(os.path.join(memory, "ten_seconds.wav"), 10)
    hours_name = os.path.join(memory, f"{hours:g}_hours.wav")
    if not os.path.exists(hours_name):
        write_long_wav(hours_name + ".part", hours * 3600)
        os.rename(hours_name + ".part", hours_name)
    listed = lambda folder: sorted(os.path.join(folder, n) for n in os.listdir(folder))
    return listed(short), listed(long), os.path.join(memory, "ten_seconds.wav"), hours_name


def timed(run):
    started = time.perf_counter()
    run()
    return time.perf_counter() - started


# The peak resident size of this process's memory (VmHWM: its own, where
# ru_maxrss would carry the parent's across fork and exec).
MEMORY_PROBE = """
import sys, velmarn
table = velmarn.analyse_file(sys.argv[1], method=sys.argv[2])
status = open("/proc/self/status").read()
peak = int(status.split("VmHWM:")[1].split()[0]) * 1024
print(len(table), peak, int(table.memory_usage(index=True, deep=True).sum()))
"""

# The module holds each row as a 32-byte record until the columns are made.
ROW_RECORD_BYTES = 32


def peak_memory(path, method):
    run = subprocess.run([sys.executable, "-c", MEMORY_PROBE, path, method], capture_output=True, text=True,
                         check=True)
    rows, peak, table_bytes = map(int, run.stdout.split())
    return rows, peak, table_bytes + rows * ROW_RECORD_BYTES


def forgotten(client, deadline=30):
    """Waits until the scheduler holds no task, so that a turn's frame,
    released, is not found again by the next turn's identical keys."""
    end = time.monotonic() + deadline
    while client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks)):
        if time.monotonic() > end:
            raise RuntimeError("the scheduler still holds tasks")
        time.sleep(0.01)


def time_corpora(options, corpora, threads, out, label):
    from distributed import Client, LocalCluster
    import velmarn.dask

    figures = {}
    with LocalCluster(n_workers=options.workers, threads_per_worker=options.threads, processes=True,
                      host="127.0.0.1", dashboard_address=":0", silence_logs=50) as cluster, \
            Client(cluster) as client:
        for name, paths in corpora.items():
            times = {"batch": [], "compute": [], "write_tables": []}
            for _ in range(options.turns):
                shutil.rmtree(out, ignore_errors=True)
                times["batch"].append(timed(lambda: subprocess.run(
                    [options.batch, "-q", "-j", str(threads), "-o", out + "/", *paths], check=True)))
                times["compute"].append(timed(lambda: velmarn.dask.analyse_files(paths, client=client).compute()))
                forgotten(client)
                shutil.rmtree(out, ignore_errors=True)
                times["write_tables"].append(timed(lambda: velmarn.dask.write_tables(paths, out, client=client)))
            medians = {k: statistics.median(v) for k, v in times.items()}
            figures[name] = {"files": len(paths), "threads": threads, "seconds": times, "medians": medians,
                             "compute_over_batch": medians["compute"] / medians["batch"],
                             "write_tables_over_batch": medians["write_tables"] / medians["batch"]}
            print(f"{label}: {name}: {len(paths)} files, {threads} threads; medians of {options.turns}: batch "
                  f"{medians['batch']:.2f} s, compute {medians['compute']:.2f} s "
                  f"({figures[name]['compute_over_batch']:.2f}x), write_tables {medians['write_tables']:.2f} s "
                  f"({figures[name]['write_tables_over_batch']:.2f}x)", flush=True)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", default="build/velmarn-batch")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--threads", type=int, default=1, help="threads per worker")
    parser.add_argument("--short-files", type=int, default=2000)
    parser.add_argument("--hours", type=float, default=10)
    parser.add_argument("--turns", type=int, default=3)
    parser.add_argument("--data", help="folder of the recordings (kept); default a temporary one")
    parser.add_argument("--skip-memory", action="store_true")
    parser.add_argument("--malloc-threshold", type=int, default=64 << 20,
                        help="MALLOC_TRIM_THRESHOLD_ and MALLOC_MMAP_THRESHOLD_ of the second cluster's workers "
                             "(Dask's nanny sets the first to 65536, which also fixes the second at 128 kB)")
    options = parser.parse_args()

    import dask

    data = options.data or tempfile.mkdtemp(prefix="velmarn-dask-bench-")
    short, long, ten_seconds, hours = make_corpora(data, options.short_files, options.hours)
    threads = options.workers * options.threads
    out = tempfile.mkdtemp(prefix="velmarn-dask-tables-")
    figures = {}
    for threshold in (None, options.malloc_threshold):
        settings = {}
        if threshold is not None:
            settings = {f"distributed.nanny.pre-spawn-environ.{name}": threshold
                        for name in ("MALLOC_TRIM_THRESHOLD_", "MALLOC_MMAP_THRESHOLD_")}
        with dask.config.set(settings):
            label = "dask defaults" if threshold is None else f"malloc thresholds {threshold}"
            figures[label] = time_corpora(options, {"short": short, "long": long}, threads, out, label)
    shutil.rmtree(out, ignore_errors=True)
    if not options.skip_memory:
        for method in ("tracked", "classic"):
            short_rows, short_peak, short_rows_bytes = peak_memory(ten_seconds, method)
            long_rows, long_peak, long_rows_bytes = peak_memory(hours, method)
            beyond = (long_peak - long_rows_bytes) - (short_peak - short_rows_bytes)
            figures[f"memory_{method}"] = {"10 s": [short_rows, short_peak],
                                           f"{options.hours:g} h": [long_rows, long_peak],
                                           "rows_bytes": long_rows_bytes, "beyond_rows_mib": beyond / 2**20}
            print(f"analyse_file {method}: peak {short_peak / 2**20:.0f} MiB at 10 s, {long_peak / 2**20:.0f} MiB "
                  f"at {options.hours:g} h with {long_rows_bytes / 2**20:.0f} MiB of rows: "
                  f"{beyond / 2**20:+.0f} MiB beyond the rows", flush=True)
    print(json.dumps(figures))


if __name__ == "__main__":
    main()
