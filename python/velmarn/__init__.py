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

__all__ = ["analyse", "analyse_file", "read_conditions", "check_conditions", "summarise", "plot", "AudioError",
           "DEFAULT_METHOD", "COLUMNS", "SUMMARY_COLUMNS", "SETTINGS", "__version__"]

# The columns of a summary, as velmarn-batch --summary writes them.
SUMMARY_COLUMNS = ("file", "duration_s", "frames", "voiced_fraction") + tuple(
    unit + statistic for unit in ("f0_", "f0_st_") for statistic in ("mean", "median", "sd", "p5", "p95", "min", "max")
) + ("level_db_median", "octave_jumps")


class AudioError(OSError):
    """A recording that cannot be read as audio (not an audio file, a format
    or channel refused, cut short, no samples): an OSError whose filename is
    the recording's and whose strerror says why. str() is "name: why"."""

    def __str__(self):
        if self.filename is not None and self.strerror is not None:
            return f"{self.filename}: {self.strerror}"
        return super().__str__()


# Rates as other audio libraries hand them over: 16000.0 is 16000 Hz.
_RATE_KEYWORDS = ("analysis_rate", "raw")


def _whole_rate(name, value):
    """An integral rate (int, or a float such as 16000.0) as an int."""
    if isinstance(value, (float, np.floating)) and math.isfinite(value) and float(value).is_integer():
        return int(value)
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} takes a whole number of Hz (an integer), not {value!r}")
    return int(value)


def _setting_text(name, value):
    if isinstance(value, bool):
        raise TypeError(f"{name} takes a number, not {value!r}")
    if name in _RATE_KEYWORDS and isinstance(value, (float, np.floating)):
        return str(_whole_rate(name, value))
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
    rate = _whole_rate("rate", rate)
    array = np.require(array, requirements=["C_CONTIGUOUS", "ALIGNED"])
    return _table(_velmarn.analyse_samples(array, rate, settings))


def analyse_file(path, method=DEFAULT_METHOD, **conditions):
    """The pitch table of an audio file, as velmarn-batch analyses it.

    path: a file name (str or os.PathLike), or a binary file object (an
    open(..., "rb") file, an fsspec file, io.BytesIO) read from its start.
    Any format libsndfile reads, or headerless 16-bit little-endian at
    raw=RATE. Returns a pandas DataFrame with COLUMNS. A named file is read
    in blocks, so memory stays flat in the recording's length (the table
    aside), as does a file object with a file descriptor of a regular file;
    any other file object is read whole first.

    Keywords, with their defaults:
      method="tracked", min_pitch=80, max_pitch=500, frame_ms=10,
      window_ms=40, order=None (chosen by the rate), gate="-40dB",
      analysis_rate=None (the file's own rate when admitted, else 16000),
      channel=None (the average), conditions=None (a condition file),
      voicing_threshold=0.3, octave_jump_cost=0.5, raw=None (an audio file).

    FileNotFoundError, PermissionError, IsADirectoryError (an OSError with
    errno and filename) when the file cannot be opened, AudioError (an
    OSError) when it cannot be read as audio, ValueError (naming the
    keyword) when a setting is refused.
    """
    settings = _settings(method, conditions, _FILE_KEYWORDS)
    if isinstance(path, (str, bytes, os.PathLike)):
        return _table(_velmarn.analyse_path(os.fsdecode(path), settings))
    if not hasattr(path, "read"):
        raise TypeError(f"analyse_file takes a path or a binary file object, not {type(path).__name__}")
    descriptor = _regular_file_descriptor(path)
    name = str(getattr(path, "name", "<file object>"))
    if descriptor is not None:
        return _table(_velmarn.analyse_path(f"/proc/self/fd/{descriptor}", settings))
    data = path.read()
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"analyse_file takes a binary file object; its read() gave {type(data).__name__}")
    return _table(_velmarn.analyse_bytes(bytes(data), name, settings))


def _regular_file_descriptor(stream):
    """The file descriptor of a file object on a regular file, or None."""
    try:
        descriptor = stream.fileno()
        import stat
        if stat.S_ISREG(os.fstat(descriptor).st_mode) and os.path.exists(f"/proc/self/fd/{descriptor}"):
            return descriptor
    except (AttributeError, OSError, ValueError):
        pass
    return None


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


def _summary_row(table, file):
    """The summary of one recording's table (its rows in frame order)."""
    if "frame" in table:
        table = table.sort_values("frame")
    times = np.asarray(table["time"], dtype=np.float64)
    step = (times[-1] - times[0]) / (len(times) - 1) if len(times) > 1 else float("nan")
    numbers = _velmarn.summarise_columns(np.asarray(table["f0"], dtype=np.float32),
                                         np.asarray(table["voiced"], dtype=bool),
                                         np.asarray(table["level"], dtype=np.int32), step)
    return dict(file=file, **numbers)


def _summaries(table):
    if "file" not in table:
        rows = [_summary_row(table, None)] if len(table) else []
    else:
        rows = [_summary_row(part, file) for file, part in table.groupby("file", sort=False, observed=True)]
    frame = pandas.DataFrame(rows, columns=list(SUMMARY_COLUMNS))
    return frame.astype({"frames": np.int64, "octave_jumps": np.int64})


def summarise(table):
    """One row per recording of a table: velmarn-batch --summary's numbers.

    table: a DataFrame of analyse, analyse_file or velmarn.dask (with a file
    column: one row per file, in the order they first appear), or a Dask
    DataFrame (a Dask DataFrame of the summaries, one row per file). The
    columns are SUMMARY_COLUMNS: duration_s (frames x the frame step), frames,
    voiced_fraction, the mean, median, standard deviation (ddof 1), 5th and
    95th percentiles (linear interpolation), minimum and maximum of the voiced
    frames' F0 in Hz (f0_*) and in semitones re 100 Hz (f0_st_*),
    level_db_median (dB re full scale, frames of level 0 left out) and
    octave_jumps (neighbouring voiced frames whose F0 ratio is within a
    quarter octave of 2 or 1/2). NaN where a statistic has no value.
    """
    if isinstance(table, pandas.DataFrame):
        return _summaries(table)
    try:
        import dask.dataframe
    except ImportError:
        dask = None
    if dask is not None and isinstance(table, dask.dataframe.DataFrame):
        meta = _summaries(pandas.DataFrame({"file": pandas.Series(dtype=object), "frame": pandas.Series(dtype=np.int64),
                                            "time": pandas.Series(dtype=np.float64),
                                            "f0": pandas.Series(dtype=np.float32),
                                            "voiced": pandas.Series(dtype=bool),
                                            "level": pandas.Series(dtype=np.int32)}))
        return table.groupby("file", observed=True).apply(_summaries, meta=meta).reset_index(drop=True)
    raise TypeError(f"summarise takes a pandas or Dask DataFrame, not {type(table).__name__}")


def plot(path, out, method=DEFAULT_METHOD, format=None, units="hz", row_seconds=10, **conditions):
    """Analyses an audio file and draws its overview picture into out.

    The picture of velmarn-batch --plot: the waveform, a spectrogram and the
    F0 contour as dots, in rows of row_seconds. format: "svg", "pdf" or
    "png" (None: by out's extension, else svg); units: "hz" or "st"
    (semitones re 100 Hz). The conditions are those of analyse_file.
    OSError when the file cannot be read or the picture written.
    """
    settings = _settings(method, conditions, _FILE_KEYWORDS)
    out = os.fspath(out)
    if format is None:
        extension = os.path.splitext(out)[1].lower()
        format = extension[1:] if extension in (".svg", ".pdf", ".png") else "svg"
    _velmarn.plot_path(os.fspath(path), out, settings, format, units, float(row_seconds))
