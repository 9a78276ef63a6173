"""Corpora on a Dask cluster: one partition per recording.

    from distributed import Client
    import velmarn.dask
    client = Client("tcp://scheduler:8786")
    table = velmarn.dask.analyse_files(paths, client=client, min_pitch=75)
    table.groupby("file").f0.median().compute()

Each recording is read and analysed by a worker (velmarn.analyse_file), so
the paths must be readable by the workers, and velmarn importable there.
"""

import numpy as np
import pandas

import dask.dataframe
from dask import delayed

import velmarn

_DTYPES = {
    "file": object,
    "frame": np.int64,
    "time": np.float64,
    "f0": np.float32,
    "voiced": np.bool_,
    "level": np.int32,
    "c_max": np.float32,
    "k1": np.float32,
}

__all__ = ["analyse_files", "analyse_one"]


def _meta():
    return pandas.DataFrame({name: pandas.Series(dtype=dtype) for name, dtype in _DTYPES.items()})


def analyse_one(path, method=None, conditions=None):
    """One recording's table with its path in a leading file column."""
    table = velmarn.analyse_file(path, method=method, **(conditions or {}))
    table.insert(0, "file", pandas.Series([str(path)] * len(table), dtype=object))
    return table


def analyse_files(paths, client=None, method=None, **conditions):
    """A Dask DataFrame of the recordings' tables, one partition per path.

    The conditions are checked here at once (ValueError as velmarn.analyse
    raises it). With a client the partitions are computed on its cluster
    straight away (persisted there); without one the frame is lazy and is
    computed by whatever scheduler is current when it is computed (the
    default distributed client, if any).
    """
    paths = [str(p) for p in paths]
    if not paths:
        raise ValueError("no input given")
    velmarn.check_conditions(method=method, **conditions)
    parts = [delayed(analyse_one, pure=True)(path, method, conditions, dask_key_name=f"velmarn-{i}-{path}")
             for i, path in enumerate(paths)]
    frame = dask.dataframe.from_delayed(parts, meta=_meta(), verify_meta=False)
    if client is not None:
        frame = client.persist(frame)
    return frame
