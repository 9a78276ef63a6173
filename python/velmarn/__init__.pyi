# The types of the velmarn package.
import os
from typing import BinaryIO, Dict, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt
import pandas

__version__: str
DEFAULT_METHOD: str
LOWEST_ANALYSIS_RATE: int
HIGHEST_ANALYSIS_RATE: int
COLUMNS: Tuple[str, ...]
SETTINGS: Dict[str, Tuple[str, str]]

_Number = Union[int, float, np.integer, np.floating]
_Gate = Union[int, str, np.integer]
_Path = Union[str, os.PathLike]

def analyse(
    samples: npt.ArrayLike,
    rate: int,
    method: Optional[str] = "tracked",
    *,
    min_pitch: Optional[int] = 80,
    max_pitch: Optional[int] = 500,
    frame_ms: Optional[_Number] = 10,
    window_ms: Optional[_Number] = 40,
    order: Optional[int] = None,
    gate: Optional[_Gate] = "-40dB",
    analysis_rate: Optional[int] = None,
    channel: Optional[int] = None,
    conditions: Optional[_Path] = None,
    voicing_threshold: Optional[_Number] = 0.3,
    octave_jump_cost: Optional[_Number] = 0.5,
) -> pandas.DataFrame: ...
class AudioError(OSError): ...

def analyse_file(
    path: Union[_Path, BinaryIO],
    method: Optional[str] = "tracked",
    *,
    min_pitch: Optional[int] = 80,
    max_pitch: Optional[int] = 500,
    frame_ms: Optional[_Number] = 10,
    window_ms: Optional[_Number] = 40,
    order: Optional[int] = None,
    gate: Optional[_Gate] = "-40dB",
    analysis_rate: Optional[int] = None,
    channel: Optional[int] = None,
    conditions: Optional[_Path] = None,
    voicing_threshold: Optional[_Number] = 0.3,
    octave_jump_cost: Optional[_Number] = 0.5,
    raw: Optional[int] = None,
) -> pandas.DataFrame: ...
def read_conditions(path: _Path) -> Dict[str, Union[int, float]]: ...
def check_conditions(
    method: Optional[str] = None,
    *,
    min_pitch: Optional[int] = 80,
    max_pitch: Optional[int] = 500,
    frame_ms: Optional[_Number] = 10,
    window_ms: Optional[_Number] = 40,
    order: Optional[int] = None,
    gate: Optional[_Gate] = "-40dB",
    analysis_rate: Optional[int] = None,
    channel: Optional[int] = None,
    conditions: Optional[_Path] = None,
    voicing_threshold: Optional[_Number] = 0.3,
    octave_jump_cost: Optional[_Number] = 0.5,
    raw: Optional[int] = None,
) -> None: ...
SUMMARY_COLUMNS: Tuple[str, ...]
def summarise(table: pandas.DataFrame) -> pandas.DataFrame: ...
def plot(
    path: _Path,
    out: _Path,
    method: Optional[str] = "tracked",
    format: Optional[str] = None,
    units: str = "hz",
    row_seconds: _Number = 10,
    *,
    min_pitch: Optional[int] = 80,
    max_pitch: Optional[int] = 500,
    frame_ms: Optional[_Number] = 10,
    window_ms: Optional[_Number] = 40,
    order: Optional[int] = None,
    gate: Optional[_Gate] = "-40dB",
    analysis_rate: Optional[int] = None,
    channel: Optional[int] = None,
    conditions: Optional[_Path] = None,
    voicing_threshold: Optional[_Number] = 0.3,
    octave_jump_cost: Optional[_Number] = 0.5,
    raw: Optional[int] = None,
) -> None: ...
