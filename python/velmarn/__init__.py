"""Velmarn's pitch (F0) analysis on NumPy arrays and audio files.

The analysis is velmarn-batch's: the same conditions and defaults, the same
checks and messages, the same resampling of rates outside the admitted range,
and the same numbers in the same table columns (frame, time, f0, voiced,
level, c_max, k1). The analysis releases the GIL, so threads analyse side by
side. Every table is a pandas DataFrame.

Keywords (each velmarn-batch's option of the same meaning; default first):
  method="tracked"         the method: "tracked" (one best F0 path through the
                           correlation peaks of every frame) or "classic"
  min_pitch=80             lowest pitch searched, Hz (30..2000; 80..500 classic)
  max_pitch=500            highest pitch searched, Hz (30..2000; 80..500 classic)
  frame_ms=10              frame step, ms (10..640 samples)
  window_ms=40             analysis window, ms (80..1280 samples)
  order=None               prediction order 0..14 (None: kHz + 2, at most 14)
  gate="-40dB"             an absolute level 0..32767, or "-NdB" below the
                           loudest frame
  analysis_rate=None       the rate analysed at, 6400..32000 Hz (None: the
                           signal's own rate when admitted, else 16000)
  channel=None             analyse channel N (from 1) (None: the average)
  conditions=None          a classic condition file: all nine conditions
  voicing_threshold=0.3    tracked: peak strength a voiced frame needs, 0..1
  octave_jump_cost=0.5     tracked: cost of an octave jump between frames, 0..10
  raw=None                 analyse_file only: headerless 16-bit little-endian
                           at this rate (None: an audio file)
"""

import math
import os

import numpy as np
import pandas

from . import _velmarn

__version__ = _velmarn.__version__
DEFAULT_METHOD = _velmarn.DEFAULT_METHOD
LOWEST_ANALYSIS_RATE = _velmarn.LOWEST_ANALYSIS_RATE
HIGHEST_ANALYSIS_RATE = _velmarn.HIGHEST_ANALYSIS_RATE

COLUMNS = ("frame", "time", "f0", "voiced", "level", "c_max", "k1")

# The settings table of the library: keyword -> (default text, where taken).
SETTINGS = {keyword: (default, use) for keyword, default, use in _velmarn.SETTINGS if use != "batch"}
_SAMPLE_KEYWORDS = {k for k, (_, use) in SETTINGS.items() if use == "everywhere"}
_FILE_KEYWORDS = set(SETTINGS)

__all__ = ["analyse", "analyse_file", "read_conditions", "check_conditions", "DEFAULT_METHOD", "COLUMNS",
           "SETTINGS", "__version__"]


def _setting_text(name, value):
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


def _settings(method, conditions, allowed):
    """The (keyword, text) pairs of the call, checked by the library."""
    pairs = []
    for name, value in conditions.items():
        if name not in allowed:
            raise TypeError(f"unknown condition {name!r}")
        if value is None:
            continue
        pairs.append((name, _setting_text(name, value)))
    if method is None:
        method = DEFAULT_METHOD
    if not isinstance(method, str):
        raise ValueError(f"method takes a name, not {method!r}")
    pairs.append(("method", method))
    return pairs


def _table(columns):
    return pandas.DataFrame({name: columns[name] for name in COLUMNS}, copy=False)


def analyse(samples, rate, method=DEFAULT_METHOD, **conditions):
    """The pitch table of samples at rate Hz, as a pandas DataFrame.

    samples: int16 samples, or floats of full scale 1.0 (clipped beyond),
    one channel, or (n, channels) interleaved (averaged, or one picked with
    channel=N). The columns are COLUMNS; f0 is NaN where the frame is not
    voiced.

    Keywords, with their defaults:
      method="tracked", min_pitch=80, max_pitch=500, frame_ms=10,
      window_ms=40, order=None (chosen by the rate), gate="-40dB",
      analysis_rate=None (the signal's own rate when admitted, else 16000),
      channel=None (the average), conditions=None (a condition file),
      voicing_threshold=0.3, octave_jump_cost=0.5.

    ValueError (naming the keyword) when a setting is refused, TypeError for
    a keyword not taken.
    """
    settings = _settings(method, conditions, _SAMPLE_KEYWORDS)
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
    return _table(_velmarn.analyse_samples(array, int(rate), settings))


def analyse_file(path, method=DEFAULT_METHOD, **conditions):
    """The pitch table of an audio file, as velmarn-batch analyses it.

    Any format libsndfile reads, or headerless 16-bit little-endian at
    raw=RATE. Returns a pandas DataFrame with COLUMNS.

    Keywords, with their defaults:
      method="tracked", min_pitch=80, max_pitch=500, frame_ms=10,
      window_ms=40, order=None (chosen by the rate), gate="-40dB",
      analysis_rate=None (the file's own rate when admitted, else 16000),
      channel=None (the average), conditions=None (a condition file),
      voicing_threshold=0.3, octave_jump_cost=0.5, raw=None (an audio file).

    OSError when the file cannot be read, ValueError (naming the keyword)
    when a setting is refused.
    """
    settings = _settings(method, conditions, _FILE_KEYWORDS)
    return _table(_velmarn.analyse_path(os.fspath(path), settings))


def read_conditions(path):
    """The nine conditions of a classic condition file, as a dict.

    frame_length and window_length are in samples. ValueError with the
    reader's message when the file is refused, OSError when it cannot be
    opened.
    """
    return _velmarn.read_conditions(os.fspath(path))


def check_conditions(method=None, **conditions):
    """Raises ValueError (or TypeError) when velmarn-batch would refuse them.

    Takes the keywords of analyse_file, with the same defaults:
      method="tracked", min_pitch=80, max_pitch=500, frame_ms=10,
      window_ms=40, order=None, gate="-40dB", analysis_rate=None,
      channel=None, conditions=None, voicing_threshold=0.3,
      octave_jump_cost=0.5, raw=None.
    """
    _velmarn.check_settings(_settings(method, conditions, _FILE_KEYWORDS), True)
