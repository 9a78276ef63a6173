# Fixtures of the Python package's tests: recordings of known pitch written
# as WAV (16-bit or 32-bit float) or headerless files, and velmarn-batch's
# table of them read back.
import io
import os
import struct
import subprocess
import time
import wave

import numpy as np
import pandas
import pytest

BATCH = os.environ.get("VELMARN_BATCH", "velmarn-batch")
SOURCE_DIR = os.environ.get("VELMARN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def voice(f0, rate, seconds, seed=1, channels=1, level=0.5):
    """A pulse train at f0 through three formants, with a little noise and
    a quiet lead-in, in -1..1 (float64): (n,) or (n, channels)."""
    n = int(rate * seconds)
    rng = np.random.default_rng(seed)
    pulses = np.zeros(n)
    pulses[(np.arange(0, n, rate / f0)).astype(int)] = 1.0
    signal = pulses
    for frequency, bandwidth in ((700, 130), (1220, 70), (2600, 160)):
        r = np.exp(-np.pi * bandwidth / rate)
        a1, a2 = 2 * r * np.cos(2 * np.pi * frequency / rate), -r * r
        out = np.zeros(n)
        y1 = y2 = 0.0
        gain = 1 - a1 - a2
        for i, x in enumerate(signal):
            y = gain * x + a1 * y1 + a2 * y2
            out[i] = y
            y2, y1 = y1, y
        signal = out
    signal = signal / np.abs(signal).max() * level
    signal[: rate // 10] = 0
    signal += rng.normal(0, 0.002, n)
    if channels == 1:
        return signal
    return np.stack([signal * (1 - 0.2 * c) + rng.normal(0, 0.002, n) for c in range(channels)], axis=1)


def to_int16(signal):
    return np.clip(np.floor(signal * 32768 + 0.5), -32768, 32767).astype(np.int16)


def write_wav(path, samples, rate):
    """16-bit PCM for int16 samples, 32-bit float for float32."""
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    if samples.dtype == np.int16:
        with wave.open(str(path), "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(samples.astype("<i2").tobytes())
        return path
    data = samples.astype("<f4").tobytes()
    header = io.BytesIO()
    header.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
    header.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * channels * 4, channels * 4, 32))
    header.write(b"data" + struct.pack("<I", len(data)))
    path.write_bytes(header.getvalue() + data)
    return path


SAMPLE = os.path.join(SOURCE_DIR, "samples", "speech.wav")


def wait_for(state, what="the state", deadline_seconds=60):
    """Waits until state() is true, at most deadline_seconds; the pause
    between looks at the state is no guess at how long reaching it takes."""
    end = time.monotonic() + deadline_seconds
    while not state():
        assert time.monotonic() < end, f"gave up waiting for {what}"
        time.sleep(0.002)


def run_batch(*arguments):
    """velmarn-batch run quietly with the arguments; it must succeed."""
    run = subprocess.run([BATCH, "-q", *map(str, arguments)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run


def batch_table(paths, *options):
    """velmarn-batch's CSV of the paths, read back exactly."""
    run = subprocess.run([BATCH, "-q", *options, *map(str, paths)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return pandas.read_csv(io.StringIO(run.stdout), float_precision="round_trip",
                           dtype={"file": str, "frame": np.int64, "time": np.float64, "f0": np.float64,
                                  "voiced": np.int64, "level": np.int64, "c_max": np.float64, "k1": np.float64},
                           keep_default_na=False, na_values={"f0": [""]})


def assert_same_table(ours, batch):
    """Every column of ours equals the batch's to the last bit."""
    assert list(ours.columns)[-7:] == ["frame", "time", "f0", "voiced", "level", "c_max", "k1"]
    assert len(ours) == len(batch) and len(ours) > 0
    for name in ("frame", "time", "level"):
        np.testing.assert_array_equal(np.asarray(ours[name]), batch[name].to_numpy(), err_msg=name)
    np.testing.assert_array_equal(np.asarray(ours["f0"]), batch["f0"].to_numpy().astype(np.float32), err_msg="f0")
    np.testing.assert_array_equal(np.asarray(ours["voiced"]), batch["voiced"].to_numpy() == 1, err_msg="voiced")
    for name in ("c_max", "k1"):
        np.testing.assert_array_equal(np.asarray(ours[name]), batch[name].to_numpy().astype(np.float32),
                                      err_msg=name)
    if "file" in batch.columns and "file" in ours.columns:
        assert list(ours["file"]) == list(batch["file"])


@pytest.fixture(scope="session")
def korvel_cfg():
    return os.path.join(SOURCE_DIR, "samples", "korvel.cfg")
