"""Velmarn's pitch (F0) analysis on NumPy arrays and audio files.

The analysis is velmarn-batch's: the same conditions and defaults, the same
checks and messages, the same resampling of rates outside the admitted range,
and the same numbers in the same table columns (frame, time, f0, voiced,
level, c_max, k1). The analysis releases the GIL, so threads analyse side by
side.

Conditions (keywords, each as velmarn-batch's option of the same name):
  min_pitch, max_pitch   lowest and highest pitch searched, Hz (80, 500)
  frame_ms, window_ms    frame and analysis window lengths (10, 40)
  order                  prediction order (chosen by the rate)
  gate                   an absolute level, or "-NdB" below the loudest frame
                         ("-40dB")
  analysis_rate          the rate analysed at (velmarn-batch's --rate)
  channel                analyse channel N (from 1) instead of the average
  conditions             a classic condition file: all nine conditions
  raw                    (analyse_file only) headerless 16-bit at this rate
"""

import math
import os
import re

import numpy as np

from . import _velmarn

DEFAULT_METHOD = _velmarn.DEFAULT_METHOD
LOWEST_ANALYSIS_RATE = _velmarn.LOWEST_ANALYSIS_RATE
HIGHEST_ANALYSIS_RATE = _velmarn.HIGHEST_ANALYSIS_RATE

COLUMNS = ("frame", "time", "f0", "voiced", "level", "c_max", "k1")

# Keyword -> velmarn-batch option.
_OPTIONS = {
    "min_pitch": "--min-pitch",
    "max_pitch": "--max-pitch",
    "frame_ms": "--frame-ms",
    "window_ms": "--window-ms",
    "order": "--order",
    "gate": "--gate",
    "analysis_rate": "--rate",
    "channel": "--channel",
    "conditions": "--conditions",
    "raw": "--raw",
    "voicing_threshold": "--voicing-threshold",
    "octave_jump_cost": "--octave-jump-cost",
}

__all__ = ["analyse", "analyse_file", "read_conditions", "check_conditions", "DEFAULT_METHOD", "COLUMNS"]


def _option_text(name, value):
    if isinstance(value, bool):
        raise TypeError(f"{name} takes a number, not {value!r}")
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        if not math.isfinite(value):
            return str(value)
        return repr(float(value))
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    if isinstance(value, str):
        return value
    raise TypeError(f"{name} takes a number or a text, not {type(value).__name__}")


def _words(method, conditions, allowed):
    words = []
    for name, value in conditions.items():
        if name not in allowed:
            raise TypeError(f"unknown condition {name!r}")
        if value is None:
            continue
        words += [_OPTIONS[name], _option_text(name, value)]
    if method is None:
        method = DEFAULT_METHOD
    if not isinstance(method, str):
        raise ValueError(f"method takes a name, not {method!r}")
    words += ["--method", method]
    return words


_KEYWORDS = {option: name for name, option in _OPTIONS.items()}
_KEYWORDS["--method"] = "method"


def _named(message):
    """velmarn-batch's message with its options named as the keywords."""
    return re.sub(r"--[a-z][a-z-]*", lambda m: _KEYWORDS.get(m.group(0), m.group(0)), message)


def _call(function, *args):
    try:
        return function(*args)
    except ValueError as error:
        raise ValueError(_named(str(error))) from None


def _table(columns):
    try:
        import pandas
    except ImportError:
        return columns
    return pandas.DataFrame({name: columns[name] for name in COLUMNS}, copy=False)


_FILE_ONLY = {"raw"}
_SAMPLE_CONDITIONS = set(_OPTIONS) - _FILE_ONLY


def analyse(samples, rate, method=DEFAULT_METHOD, **conditions):
    """The pitch table of samples at rate Hz.

    samples: int16 samples, or floats of full scale 1.0 (clipped beyond),
    one channel, or (n, channels) interleaved (averaged, or one picked with
    channel=N). Returns a pandas DataFrame with COLUMNS (a dict of NumPy
    arrays without pandas); f0 is NaN where the frame is not voiced.
    """
    words = _words(method, conditions, _SAMPLE_CONDITIONS)
    array = np.asarray(samples)
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    if array.dtype not in (np.int16, np.float32, np.float64):
        raise ValueError(f"samples must be int16, float32 or float64, not {array.dtype}")
    if array.ndim not in (1, 2):
        raise ValueError(f"samples must be one- or two-dimensional, not {array.ndim}-dimensional")
    if array.dtype != np.int16 and not np.isfinite(array).all():
        raise ValueError("samples hold NaN or infinity")
    if isinstance(rate, bool) or not isinstance(rate, (int, np.integer)):
        raise ValueError(f"rate takes the samples' rate in Hz, not {rate!r}")
    array = np.require(array, requirements=["C_CONTIGUOUS", "ALIGNED"])
    return _table(_call(_velmarn.analyse_samples, array, int(rate), words))


def analyse_file(path, method=DEFAULT_METHOD, **conditions):
    """The pitch table of an audio file, as velmarn-batch analyses it.

    Any format libsndfile reads, or headerless 16-bit little-endian at
    raw=RATE. OSError when the file cannot be read, ValueError when the
    conditions are refused.
    """
    words = _words(method, conditions, set(_OPTIONS))
    return _table(_call(_velmarn.analyse_path, os.fspath(path), words))


def read_conditions(path):
    """The nine conditions of a classic condition file, as a dict.

    frame_length and window_length are in samples. ValueError with the
    reader's message when the file is refused, OSError when it cannot be
    opened.
    """
    return _velmarn.read_conditions(os.fspath(path))


def check_conditions(method=None, **conditions):
    """Raises ValueError (or TypeError) when velmarn-batch would refuse them."""
    words = _words(method, conditions, set(_OPTIONS))
    _call(_velmarn.check_words, words)
