# The module in a hostile environment: samples that are not numbers, paths
# with a NUL byte, rates no recording has, a folder for a condition file, an
# interrupt during a long analysis and during the wait for a FIFO's writer.
import os
import select
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import velmarn
from conftest import to_int16, voice, wait_for, write_wav

SIGNAL = to_int16(voice(125, 16000, 0.3))


def float_wav_with(tmp_path, bad):
    samples = voice(125, 16000, 0.3).astype(np.float32)
    samples[100] = bad
    return write_wav(tmp_path / "bad.wav", samples, 16000)


def tiny_rate_wav(tmp_path):
    return write_wav(tmp_path / "tiny.wav", np.array([1000, -1000], dtype=np.int16), 1)


@pytest.mark.parametrize("call,error,message", [
    (lambda d: velmarn.analyse(np.array([0.1, np.nan, 0.2] * 1000, dtype=np.float32), 16000), ValueError, "NaN"),
    (lambda d: velmarn.analyse(np.array([0.1, np.inf] * 1000), 16000), ValueError, "infinity"),
    (lambda d: velmarn.analyse_file(float_wav_with(d, np.nan)), Exception,
     r"bad.wav: holds a NaN at sample 100 \(0.006250 s\): samples must be finite"),
    (lambda d: velmarn.analyse_file(float_wav_with(d, -np.inf)), Exception,
     r"holds an infinite value at sample 100 \(0.006250 s\)"),
    (lambda d: velmarn.analyse_file(str(float_wav_with(d, 0.0)) + "\0.wav"), ValueError,
     "the path holds a NUL byte, which no path can hold"),
    (lambda d: velmarn.read_conditions(str(d / "c.cfg") + "\0x"), ValueError, "NUL byte"),
    (lambda d: velmarn.analyse(SIGNAL, 2**40), ValueError,
     r"rate takes the samples' rate in Hz \(1000 to 1000000\), not 1099511627776"),
    (lambda d: velmarn.analyse(SIGNAL, 2**70), ValueError, r"not 1180591620717411303424"),
    (lambda d: velmarn.analyse(SIGNAL, 999), ValueError, r"\(1000 to 1000000\), not 999"),
    (lambda d: velmarn.analyse(SIGNAL, -16000), ValueError, r"not -16000"),
    (lambda d: velmarn.analyse_file(tiny_rate_wav(d)), Exception, "its rate of 1 Hz is below the lowest taken, 1000 Hz"),
    (lambda d: velmarn.analyse_file(tiny_rate_wav(d), raw=1), ValueError,
     r"raw takes the files' rate in Hz \(1000 to 1000000\), not '1'"),
    (lambda d: velmarn.read_conditions(d), IsADirectoryError, "Is a directory"),
])
def test_refused_with_a_clear_message(tmp_path, call, error, message):
    with pytest.raises(error, match=message):
        call(tmp_path)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def in_fifo_open(pid):
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/wchan") as wchan:
                if wchan.read().strip() in ("fifo_open", "wait_for_partner"):
                    return True
        except OSError:
            pass
    return False


LONG_ANALYSIS = """
import numpy as np, velmarn
from conftest import to_int16, voice
hour = np.tile(to_int16(voice(125, 16000, 1.0)), 3600)
print("go", flush=True)
try:
    velmarn.analyse(hour, 16000, frame_ms=5, window_ms=80)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""

FIFO_OPEN = """
import sys, velmarn
print("go", flush=True)
try:
    velmarn.analyse_file(sys.argv[1])
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
except Exception as error:
    print("raised", error, flush=True)
"""


@pytest.mark.parametrize("case", ["a long analysis", "a FIFO without a writer"])
def test_an_interrupt_reaches_the_analysis(tmp_path, case):
    fifo = tmp_path / "in.wav"
    os.mkfifo(fifo)
    script = LONG_ANALYSIS if case == "a long analysis" else FIFO_OPEN
    child = subprocess.Popen([sys.executable, "-c", script, str(fifo)], stdout=subprocess.PIPE, text=True,
                             cwd=os.path.dirname(__file__), env=dict(os.environ))
    try:
        assert child.stdout.readline() == "go\n"
        if case == "a long analysis":
            # A fifth of a second of the analysis's own work, an hour's taking seconds.
            begun = cpu_seconds(child.pid)
            wait_for(lambda: cpu_seconds(child.pid) >= begun + 0.2)
        else:
            wait_for(lambda: in_fifo_open(child.pid))
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        ready, _, _ = select.select([child.stdout], [], [], 30)
        answered = time.monotonic() - sent
        assert ready, "no answer to the interrupt"
        assert child.stdout.readline() == "interrupted\n"
        # Promptly: the interrupt is looked for every 100 ms of the analysis.
        assert answered < 1.0, answered
        assert child.wait(30) == 0
    finally:
        child.kill()
        child.wait()
