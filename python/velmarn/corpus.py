"""Corpora without Dask: each recording's table written into a folder of
tables by a pool of threads (the analysis releases the GIL), and what the
Dask front shares with it: the paths of a call, the identity of a file and
the key of a call's settings.

    import velmarn.corpus
    done = velmarn.corpus.write_tables(paths, "tables/", format="csv")
    done[done.status == "failed"]

The tables are velmarn-batch's, byte for byte, each written to a temporary
file beside its final name and renamed into place once whole, so a table
under its final name is always whole; with skip_existing (the default) a
call after a crash finishes only what is missing.
"""

import concurrent.futures
import os
import time

import pandas

import velmarn
from . import _velmarn
from .table_names import table_names

__all__ = ["write_tables", "RESULT_COLUMNS"]

# The columns of what write_tables returns, one row per recording.
RESULT_COLUMNS = ("file", "table", "rows", "seconds", "status", "message")

ERROR_MODES = ("raise", "skip", "record")


def input_paths(paths):
    """The paths of a call as absolute, normal paths: one path (a str,
    bytes or os.PathLike) or an iterable of them, made absolute here, in the
    caller's folder. ValueError when there is none."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    absolute = [os.path.abspath(os.fsdecode(p)) for p in paths]
    if not absolute:
        raise ValueError("no input given")
    return absolute


def file_identity(path):
    """(path, size, modification time in ns), sizes None where the file
    cannot be seen here."""
    try:
        status = os.stat(path)
    except OSError:
        return (path, None, None)
    return (path, status.st_size, status.st_mtime_ns)


def settings_key(method, conditions):
    """What a call's settings are, for the keys of its tasks: the checked
    (keyword, text) pairs, the module's version and the identity of a
    condition file."""
    pairs = velmarn._settings(method, conditions, velmarn._FILE_KEYWORDS)
    condition_file = conditions.get("conditions")
    identity = file_identity(os.path.abspath(os.fspath(condition_file))) if condition_file is not None else None
    return (velmarn.__version__, tuple(sorted(pairs)), identity)


def check_errors(errors, allowed=ERROR_MODES):
    if errors not in allowed:
        raise ValueError(f"errors takes {', '.join(map(repr, allowed))}, not {errors!r}")


def table_paths(paths, out_dir, format, root=None):
    """The table file of each path in out_dir (made absolute), by the one
    naming rule (velmarn.table_names)."""
    extension = _velmarn.table_extension(format)
    out_dir = os.path.abspath(os.fspath(out_dir))
    if root is not None:
        root = os.path.abspath(os.fspath(root))
    return [os.path.join(out_dir, *name.split("/")) + extension for name in table_names(paths, root)]


def unique_paths(paths):
    """Each path once, in its first place."""
    return list(dict.fromkeys(paths))


def write_one(path, table_path, settings, skip_existing, errors):
    """Writes one recording's table; its row of RESULT_COLUMNS."""
    started = time.perf_counter()
    result = {"file": path, "table": table_path, "rows": 0, "seconds": 0.0, "status": "written", "message": ""}
    try:
        if os.path.exists(table_path) and os.path.samefile(table_path, path):
            raise ValueError(f"{path}: its table {table_path} would replace it")
        if skip_existing and os.path.exists(table_path):
            result["status"] = "skipped"
            return result
        result["rows"] = _velmarn.write_table(path, table_path, settings)
    except (OSError, ValueError) as error:
        if errors == "raise":
            raise
        result["status"] = "failed"
        result["message"] = str(error)
    result["seconds"] = time.perf_counter() - started
    return result


def write_group(pairs, settings, skip_existing, errors):
    """The rows of write_one for each (path, table path) of a task, in order."""
    return [write_one(path, table, settings, skip_existing, errors) for path, table in pairs]


def result_frame(rows):
    frame = pandas.DataFrame(rows, columns=list(RESULT_COLUMNS))
    return frame.astype({"rows": "int64", "seconds": "float64"})


def prepare_writing(paths, out_dir, format, root, method, errors, conditions):
    """The (path, table path) pairs and the settings of a write_tables call,
    checked at once."""
    check_errors(errors, ("raise", "record"))
    velmarn.check_conditions(method=method, **conditions)
    paths = unique_paths(input_paths(paths))
    tables = table_paths(paths, out_dir, format, root)
    settings = velmarn._settings(method, conditions, velmarn._FILE_KEYWORDS) + [("format", format)]
    return list(zip(paths, tables)), settings


def write_tables(paths, out_dir, format="csv", skip_existing=True, root=None, method=None, errors="record",
                 threads=None, **conditions):
    """Writes each recording's table into out_dir, mirroring the tree below
    root (None: the deepest folder holding every path), by a pool of threads
    (threads: the machine's cores). Returns a pandas DataFrame of
    RESULT_COLUMNS in the order of the paths: status "written", "skipped"
    (its table was there and skip_existing is true) or "failed" (message
    says why; errors="raise" raises the first fault instead).

    format: "csv", "tsv", "jsonl", "pitchtier" or "listing"; the keywords
    are analyse_file's.
    """
    pairs, settings = prepare_writing(paths, out_dir, format, root, method, errors, conditions)
    workers = threads or os.cpu_count() or 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        rows = list(pool.map(lambda pair: write_one(*pair, settings, skip_existing, errors), pairs))
    return result_frame(rows)
