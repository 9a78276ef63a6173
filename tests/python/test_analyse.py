# velmarn.analyse and velmarn.analyse_file: known pitch, bit-for-bit equality
# with velmarn-batch, refused arguments, threads side by side.
import io
import os
import re
import shutil
import subprocess
import sys
import threading
import time

import numpy as np
import pandas
import pytest

import velmarn
from conftest import BATCH, assert_same_table, batch_table, to_int16, voice, write_wav


@pytest.mark.parametrize("f0,rate", [(125, 16000), (225, 11025), (100, 8000), (160, 48000)])
def test_known_pitch(f0, rate):
    table = velmarn.analyse(to_int16(voice(f0, rate, 1.0)), rate)
    assert list(table.columns) == list(velmarn.COLUMNS)
    assert table.frame.iloc[0] == 1 and (np.diff(table.frame) == 1).all()
    sounding = table[table.time > 0.15]
    assert sounding.voiced.mean() > 0.9
    assert abs(sounding.f0.median() - f0) <= 0.02 * f0
    assert table[table.time < 0.05].f0.isna().all()


def test_the_table_is_always_a_data_frame_of_the_columns_types(tmp_path):
    samples = to_int16(voice(125, 16000, 0.5))
    for table in (velmarn.analyse(samples, 16000), velmarn.analyse_file(write_wav(tmp_path / "t.wav", samples, 16000))):
        assert isinstance(table, pandas.DataFrame)
        assert [str(t) for t in table.dtypes] == ["int64", "float64", "float32", "bool", "int32", "float32",
                                                  "float32"]


def test_the_version_is_the_programs_version():
    batch = subprocess.run([BATCH, "--version"], capture_output=True, text=True)
    assert batch.returncode == 0
    assert batch.stdout == f"velmarn-batch Velmarn pitch analyser {velmarn.__version__}\n"
    classic = os.path.join(os.path.dirname(BATCH), "velmarn")
    if os.path.exists(classic):
        run = subprocess.run([classic, "--version"], capture_output=True, text=True)
        assert run.stdout == f"Velmarn pitch analyser {velmarn.__version__}\n"


def documented_keywords(text):
    """keyword -> default as a docstring or the stub lists them: name=value."""
    return dict(re.findall(r"\b([a-z_]+)=(\"[^\"]*\"|-?\w+(?:\.\d+)?)", text))


def default_of(text):
    return None if text in ("None", "-1", "0", '""', "") else text.strip('"')


@pytest.mark.parametrize("function,uses", [(velmarn.analyse, {"everywhere"}),
                                           (velmarn.analyse_file, {"everywhere", "files"}),
                                           (velmarn.check_conditions, {"everywhere", "files"})])
def test_docstrings_list_every_keyword_with_its_default(function, uses):
    listed = documented_keywords(function.__doc__)
    for keyword, (default, use) in velmarn.SETTINGS.items():
        if use not in uses:
            assert keyword not in listed, keyword
            continue
        assert keyword in listed, keyword
        assert default_of(listed[keyword]) == default_of(default), (keyword, listed[keyword], default)


def test_the_type_stub_lists_every_keyword_with_its_default():
    stub = open(os.path.join(os.path.dirname(velmarn.__file__), "__init__.pyi")).read()
    for name in ("analyse", "analyse_file", "check_conditions"):
        body = re.search(rf"def {name}\((.*?)\) ->", stub, re.S).group(1)
        listed = dict(re.findall(r"(\w+): [^=\n]+= (\"[^\"]*\"|-?\w+(?:\.\d+)?)", body))
        for keyword, (default, use) in velmarn.SETTINGS.items():
            if use == "files" and name == "analyse":
                assert keyword not in listed
                continue
            assert keyword in listed, (name, keyword)
            if keyword != "method" or name != "check_conditions":
                assert default_of(listed[keyword]) == default_of(default), (name, keyword, listed[keyword])
    assert "-> pandas.DataFrame" in stub


# (signal, file rate, conditions): every way a signal reaches the estimator.
CASES = {
    "int16 mono": (lambda: to_int16(voice(125, 16000, 1.2)), 16000, {}),
    "int16 stereo averaged": (lambda: to_int16(voice(180, 16000, 1.0, channels=2)), 16000, {}),
    "int16 stereo channel 2": (lambda: to_int16(voice(180, 16000, 1.0, channels=2)), 16000, {"channel": 2}),
    "float32 mono": (lambda: voice(140, 22050, 1.0).astype(np.float32), 22050, {}),
    "float32 beyond full scale": (lambda: (voice(140, 16000, 0.6) * 3).astype(np.float32), 16000, {}),
    "resampled from 44100": (lambda: to_int16(voice(150, 44100, 1.0)), 44100, {}),
    "resampled to a given rate": (lambda: to_int16(voice(150, 16000, 1.0)), 16000, {"analysis_rate": 12000}),
    "conditions": (lambda: to_int16(voice(220, 16000, 1.0)), 16000,
                   {"min_pitch": 100, "max_pitch": 400, "frame_ms": 5, "window_ms": 32.5, "order": 12,
                    "gate": 400}),
    "relative gate": (lambda: to_int16(voice(120, 8000, 1.0)), 8000, {"gate": "-20dB"}),
}

BATCH_OPTIONS = {"channel": "--channel", "analysis_rate": "--rate", "min_pitch": "--min-pitch",
                 "max_pitch": "--max-pitch", "frame_ms": "--frame-ms", "window_ms": "--window-ms",
                 "order": "--order", "gate": "--gate", "conditions": "--conditions"}


def batch_words(conditions):
    words = []
    for name, value in conditions.items():
        words += [BATCH_OPTIONS[name], str(value)]
    return words


@pytest.mark.parametrize("case", CASES)
def test_same_as_velmarn_batch(case, tmp_path):
    make, rate, conditions = CASES[case]
    samples = make()
    path = write_wav(tmp_path / "take.wav", samples, rate)
    batch = batch_table([path], *batch_words(conditions))
    assert_same_table(velmarn.analyse(samples, rate, **conditions), batch)
    assert_same_table(velmarn.analyse_file(path, **conditions), batch)


# Recordings of several stretches, read as streams: in place, resampled, and
# measured by a first pass for a relative gate, by both methods.
LONG_CASES = {
    "16 kHz tracked": (16000, 1, "tracked", {}),
    "16 kHz classic, relative gate": (16000, 1, "classic", {"gate": "-25dB"}),
    "44.1 kHz stereo tracked, relative gate": (44100, 2, "tracked", {"gate": "-30dB", "frame_ms": 5}),
}


@pytest.mark.parametrize("case", LONG_CASES)
def test_long_recordings_streamed_in_stretches_equal_velmarn_batch(case, tmp_path):
    rate, channels, method, conditions = LONG_CASES[case]
    second = to_int16(voice(130, rate, 1.0, channels=channels))
    samples = np.concatenate([np.roll(second, 97 * k, axis=0) // (1 + k % 3) for k in range(45)])
    path = write_wav(tmp_path / "long.wav", samples, rate)
    batch = batch_table([path], "-m", method, *batch_words(conditions))
    assert len(batch) > 4000
    assert_same_table(velmarn.analyse_file(path, method=method, **conditions), batch)


def test_condition_file_and_raw_input(tmp_path, korvel_cfg):
    samples = to_int16(voice(130, 10000, 1.5))
    raw = tmp_path / "take.raw"
    raw.write_bytes(samples.astype("<i2").tobytes())
    batch = batch_table([raw], "--raw", "10000", "--conditions", korvel_cfg)
    assert_same_table(velmarn.analyse(samples, 10000, conditions=korvel_cfg), batch)
    assert_same_table(velmarn.analyse_file(raw, raw=10000, conditions=korvel_cfg), batch)
    conditions = velmarn.read_conditions(korvel_cfg)
    assert conditions["sample_freq"] == 10000 and conditions["frame_length"] == 100


def test_analysis_leaves_the_samples_alone():
    samples = to_int16(voice(125, 16000, 0.5))
    kept = samples.copy()
    velmarn.analyse(samples, 16000)
    velmarn.analyse(samples[::2], 8000)  # strided: taken as a contiguous copy
    np.testing.assert_array_equal(samples, kept)
    pandas.testing.assert_frame_equal(velmarn.analyse(samples.astype(">i2"), 16000), velmarn.analyse(samples, 16000))


SIGNAL = to_int16(voice(125, 16000, 0.3))

REFUSED = [
    ({"min_pitch": 20}, "min_pitch takes 30 to 2000 Hz (80 to 500 with the classic method), not '20'"),
    ({"min_pitch": 30, "method": "classic"}, "min_pitch takes 80 to 500 Hz, not '30'"),
    ({"min_pitch": 300, "max_pitch": 200}, "max_pitch (200 Hz) must be above min_pitch (300 Hz)"),
    ({"frame_ms": 0.1}, "frame_ms 0.1 gives 1 to 3 samples at the analysis rates (6400 to 32000 Hz); it must give 10 to 640"),
    ({"window_ms": 2000}, "window_ms takes a length in milliseconds, not '2000'"),
    ({"window_ms": 10, "min_pitch": 80}, "a window of 160 samples is too short for pitches down to 80 Hz"),
    ({"order": 15}, "order takes 0 to 14, not '15'"),
    ({"gate": "loud"}, "gate takes a level from 0 to 32767 or decibels below the loudest frame"),
    ({"gate": "+3dB"}, "gate takes a level"),
    ({"analysis_rate": 48000}, "analysis_rate takes 6400 to 32000 Hz, not '48000'"),
    ({"channel": 0}, "channel takes a channel number from 1, not '0'"),
    ({"channel": 2}, "samples: has 1 channel; channel 2 does not exist"),
    ({"conditions": "/nonexistent.cfg"}, "/nonexistent.cfg: cannot open: No such file or directory"),
    ({"method": "nonesuch"}, "unknown method 'nonesuch'"),
    ({"voicing_threshold": 3}, "voicing_threshold takes 0 to 1, not '3'"),
    ({"octave_jump_cost": -1}, "octave_jump_cost takes 0 to 10, not '-1'"),
    ({"method": 3}, "method takes a name"),
]


@pytest.mark.parametrize("conditions,message", REFUSED)
def test_refused_conditions(conditions, message):
    with pytest.raises(ValueError) as refused:
        velmarn.analyse(SIGNAL, 16000, **conditions)
    assert message in str(refusal := refused.value), refusal


def test_refused_with_a_condition_file(korvel_cfg, tmp_path):
    with pytest.raises(ValueError, match="conditions sets every condition; min_pitch cannot be given with it"):
        velmarn.analyse(SIGNAL, 16000, conditions=korvel_cfg, min_pitch=100)
    bad = tmp_path / "bad.cfg"
    bad.write_text("Sample Freq = 16000\nMin Pitch = 20\nMax = 300\nFrame = 10\nWindow = 40\n")
    with pytest.raises(ValueError, match=r"\*\* Illegal file data #2 \*\*"):
        velmarn.read_conditions(bad)
    with pytest.raises(ValueError, match=r"bad.cfg: \*\* Illegal file data #2 \*\*"):
        velmarn.analyse(SIGNAL, 16000, conditions=bad)
    with pytest.raises(FileNotFoundError):
        velmarn.read_conditions(tmp_path / "none.cfg")


@pytest.mark.parametrize("samples,rate,message", [
    (SIGNAL.astype(np.int32), 16000, "samples must be int16, float32 or float64, not int32"),
    (SIGNAL.reshape(1, 1, -1), 16000, "one- or two-dimensional"),
    (np.array([0.0, np.nan] * 1000), 16000, "NaN or infinity"),
    (np.zeros(0, np.int16), 16000, "no audio samples"),
    (np.zeros((100, 0), np.int16), 16000, "1 to 1024 channels"),
    (SIGNAL, 0, "rate takes the samples' rate in Hz (1000 to 1000000), not 0"),
    (SIGNAL, 16000.5, "rate takes a whole number of Hz (an integer), not 16000.5"),
    (SIGNAL, "16000", "rate takes a whole number of Hz (an integer), not '16000'"),
    (SIGNAL, float("nan"), "rate takes a whole number of Hz (an integer), not nan"),
])
def test_refused_samples(samples, rate, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        velmarn.analyse(samples, rate)


def test_integral_float_rates_are_whole_rates():
    # The float rate other audio libraries hand over (16000.0) is 16000 Hz.
    whole = velmarn.analyse(SIGNAL, 16000, analysis_rate=12000)
    for rate, analysis_rate in ((16000.0, 12000.0), (np.float32(16000), np.float64(12000))):
        assert velmarn.analyse(SIGNAL, rate, analysis_rate=analysis_rate).equals(whole)
    with pytest.raises(ValueError, match=r"analysis_rate takes a whole number of Hz \(an integer\), not 12000\.5"):
        velmarn.analyse(SIGNAL, 16000, analysis_rate=12000.5)


def test_refused_keywords_and_files(tmp_path):
    with pytest.raises(TypeError, match="unknown condition 'pitch'"):
        velmarn.analyse(SIGNAL, 16000, pitch=100)
    with pytest.raises(TypeError, match="unknown condition 'raw'"):
        velmarn.analyse(SIGNAL, 16000, raw=16000)
    with pytest.raises(TypeError, match="min_pitch takes a number"):
        velmarn.analyse(SIGNAL, 16000, min_pitch=True)


def unreadable(tmp_path):
    path = tmp_path / "locked.wav"
    write_wav(path, to_int16(voice(125, 16000, 0.3)), 16000)
    path.chmod(0)
    return path


@pytest.mark.parametrize("make,error,number,message", [
    (lambda d: d / "none.wav", FileNotFoundError, 2, "No such file or directory"),
    (lambda d: d, IsADirectoryError, 21, "Is a directory"),
    (unreadable, PermissionError, 13, "Permission denied"),
    (lambda d: (d / "notes.wav", (d / "notes.wav").write_text("not a recording\n"))[0], velmarn.AudioError, None,
     "notes.wav: not an audio file"),
    (lambda d: (d / "cut.wav", (d / "cut.wav").write_bytes(b"RIFF\x24\x00\x00\x00WAVEfmt "))[0],
     velmarn.AudioError, None, "cut.wav: "),
])
def test_file_faults_are_os_errors_naming_the_file(tmp_path, make, error, number, message):
    path = make(tmp_path)
    if error is PermissionError and os.access(path, os.R_OK):
        pytest.skip("the files of this user are readable whatever their mode (root)")
    with pytest.raises(error, match=message) as raised:
        velmarn.analyse_file(path)
    assert isinstance(raised.value, OSError)
    assert raised.value.errno == number
    assert raised.value.filename == str(path)


def test_a_binary_file_object_gives_the_tables_of_its_path(tmp_path):
    path = write_wav(tmp_path / "t.wav", to_int16(voice(160, 22050, 0.7)), 22050)
    named = velmarn.analyse_file(path, gate="-30dB")
    with open(path, "rb") as stream:
        pandas.testing.assert_frame_equal(velmarn.analyse_file(stream, gate="-30dB"), named)
    pandas.testing.assert_frame_equal(velmarn.analyse_file(io.BytesIO(path.read_bytes()), gate="-30dB"), named)
    raw = to_int16(voice(125, 16000, 0.5)).astype("<i2").tobytes()
    (tmp_path / "t.raw").write_bytes(raw)
    pandas.testing.assert_frame_equal(velmarn.analyse_file(io.BytesIO(raw), raw=16000),
                                      velmarn.analyse_file(tmp_path / "t.raw", raw=16000))
    with pytest.raises(velmarn.AudioError, match="<memory>: not an audio file") as raised:
        velmarn.analyse_file(type("Named", (io.BytesIO,), {"name": "<memory>"})(b"not a recording"))
    assert raised.value.filename == "<memory>"


def test_default_method():
    assert velmarn.DEFAULT_METHOD in ("classic", "tracked")
    by_default = velmarn.analyse(SIGNAL, 16000)
    named = velmarn.analyse(SIGNAL, 16000, method=velmarn.DEFAULT_METHOD)
    pandas.testing.assert_frame_equal(by_default, named)
    classic = velmarn.analyse(SIGNAL, 16000, method="classic")
    assert len(classic) == len(by_default)


def test_threads_side_by_side_give_the_serial_tables():
    base = to_int16(voice(125, 16000, 1.0))
    signals = [np.tile(np.roll(base, 37 * k), 6) for k in range(6)]
    serial = [velmarn.analyse(s, 16000) for s in signals]
    results = [None] * len(signals)

    def work(k):
        results[k] = velmarn.analyse(signals[k], 16000)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(signals))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for ours, theirs in zip(results, serial):
        pandas.testing.assert_frame_equal(ours, theirs)


def test_the_gil_is_released_during_the_analysis():
    # A Python thread counts while the main thread first sleeps (no GIL) and
    # then analyses for as long: with the GIL held through the analysis the
    # counter would stand still but for a switch interval or two.
    long_signal = np.tile(to_int16(voice(125, 16000, 1.0)), 600)
    started = time.perf_counter()
    velmarn.analyse(long_signal, 16000)
    analysis_seconds = time.perf_counter() - started
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1

    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-3)
    spinner = threading.Thread(target=count)
    try:
        spinner.start()
        before_sleep = counter[0]
        time.sleep(analysis_seconds)
        before_analysis = counter[0]
        velmarn.analyse(long_signal, 16000)
        after_analysis = counter[0]
    finally:
        stop.set()
        spinner.join()
        sys.setswitchinterval(old)
    asleep, analysing = before_analysis - before_sleep, after_analysis - before_analysis
    assert analysing > 0.3 * asleep, (analysing, asleep, analysis_seconds)


@pytest.mark.skipif(not shutil.which("nm"), reason="needs nm")
def test_the_module_holds_the_recording_library_and_not_the_tool():
    symbols = subprocess.run(["nm", "-C", velmarn._velmarn.__file__], capture_output=True, text=True).stdout
    assert "audio_source" in symbols
    for tool in ("analysis_pool", "parse_batch_options", "getopt", "batch_options"):
        assert tool not in symbols, tool
