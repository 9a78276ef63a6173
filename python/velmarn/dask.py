"""Corpora on a Dask cluster: the recordings' tables as one Dask DataFrame,
or written into a folder of tables by the workers.

    from distributed import Client
    import velmarn.dask
    client = Client("tcp://scheduler:8786")
    table = velmarn.dask.analyse_files(paths, client=client, min_pitch=75)
    table.groupby("file", observed=True).f0.median().compute()
    velmarn.dask.write_tables(paths, "/shared/tables", client=client)

Each task analyses several recordings in order (velmarn.analyse_file, a
stream read in blocks), so the paths must be readable by the workers under
the same names, and velmarn importable there at the client's version; both
are checked when a client is given. Relative paths are made absolute here.

The keys of the tasks hold everything a result depends on: the module's
version, the method and every condition (a condition file by its identity),
the errors mode and each file's identity (path, size, modification time), so
no two settings ever share a result and a changed file is analysed again.
"""

import hashlib
import os
import uuid
import warnings

import numpy as np
import pandas

import dask
import dask.dataframe
from dask.dataframe.core import _concat, new_dd_object
from dask.dataframe.utils import UNKNOWN_CATEGORIES
from dask.highlevelgraph import HighLevelGraph, MaterializedLayer

import velmarn
from . import _velmarn
from .corpus import (RESULT_COLUMNS, check_errors, file_identity, input_paths, prepare_writing, result_frame,
                     settings_key, write_group)

__all__ = ["analyse_files", "analyse_one", "write_tables", "check_workers", "FAULT_COLUMNS", "ROWS_PER_PARTITION"]

_DTYPES = {
    "frame": np.int64,
    "time": np.float64,
    "f0": np.float32,
    "voiced": np.bool_,
    "level": np.int32,
    "c_max": np.float32,
    "k1": np.float32,
}

# The columns of a frame's faults (errors="skip" or "record").
FAULT_COLUMNS = ("file", "status", "message")

# The index: partition i's rows are numbered from i * ROWS_PER_PARTITION on.
ROWS_PER_PARTITION = 1 << 40

# A partition's rows take about this many bytes for each byte of 16-bit
# 16 kHz mono audio at 10 ms frames (100 rows of about 40 bytes a second
# against 32000 bytes): the estimate that groups recordings into partitions.
_ROW_BYTES_PER_AUDIO_BYTE = 100 * 40 / 32000

DEFAULT_PARTITION_SIZE = 64 << 20


def _meta(categories=(UNKNOWN_CATEGORIES,)):
    columns = {"file": pandas.Series(pandas.Categorical([], categories=list(categories)))}
    columns.update({name: pandas.Series(dtype=dtype) for name, dtype in _DTYPES.items()})
    return pandas.DataFrame(columns, index=pandas.Index([], dtype=np.int64))


def _faults_meta():
    return pandas.DataFrame({name: pandas.Series(dtype=object) for name in FAULT_COLUMNS})


def analyse_one(path, method=None, conditions=None):
    """One recording's table with its path in a leading (categorical) file
    column."""
    table = velmarn.analyse_file(path, method=method, **(conditions or {}))
    table.insert(0, "file", pandas.Categorical([os.fspath(path)] * len(table)))
    return table


def _analyse_group(first_row, files, method, conditions, errors, version):
    """The table of a task's recordings in order and the faults of those
    that failed (errors "skip" or "record"; "raise" raises the first)."""
    _check_version(version)
    settings = velmarn._settings(method, conditions, velmarn._FILE_KEYWORDS)
    parts, names, faults = [], [], []
    for path in files:
        try:
            columns = _velmarn.analyse_path(path, settings)
        except (OSError, ValueError) as error:
            if errors == "raise":
                raise
            faults.append((path, type(error).__name__, str(error)))
            if errors == "skip":
                warnings.warn(f"velmarn: skipped {error}", RuntimeWarning)
            continue
        parts.append(columns)
        names.append(path)
    table = _partition(first_row, parts, names)
    fault_frame = pandas.DataFrame(faults, columns=list(FAULT_COLUMNS), dtype=object)
    return table, fault_frame


# A recording alone in its partition is cut into pieces analysed apart
# (velmarn-batch's stretches, a run of them a piece) where its partitions
# are fewer than the tasks the cluster's threads want, so that a few long
# recordings keep every thread busy: pieces of at least this many bytes of
# audio (about a minute at 16 kHz), ...
_PIECE_LEAST_BYTES = 2 << 20
# ... at most this many a recording, ...
_PIECES_MOST = 64
# ... and the tracked method's only for a recording of at most this many
# frames (about 2 h at 10 ms): its pieces' observations (about 80 bytes a
# frame) meet in the task that runs its path search. Longer recordings are
# analysed whole, in flat memory.
_PIECES_MOST_FRAMES = 720_000


def _pieces_of(groups, identities, parallelism):
    """For each group, the pieces its recording is cut into (1: not cut):
    only a group of one recording, and only where the groups are fewer than
    parallelism (four times the threads). The pieces shrink towards the end
    of the list, each about the audio left from there on over twice the
    threads (at least _PIECE_LEAST_BYTES), so that the threads, taking the
    tasks in order, end together."""
    if len(groups) >= parallelism:
        return [1] * len(groups)
    threads = max(1, parallelism // 4)
    sizes = [sum(identities[i][1] or 0 for i in group) for group in groups]
    left = float(sum(sizes))
    pieces = []
    for group, size in zip(groups, sizes):
        share = max(left / (2 * threads), 1.0)
        wanted = int(np.ceil(size / share)) if len(group) == 1 else 1
        pieces.append(max(1, min(wanted, size // _PIECE_LEAST_BYTES, _PIECES_MOST)))
        left -= size
    return pieces


def _analyse_piece(number, count, path, method, conditions, most_frames, version):
    """Piece number of count of a recording: its plan (_velmarn.plan_pieces,
    made afresh by each piece: it costs a reading of the file's levels, less
    than a task of its own) and the piece's rows' columns (classic) or
    observations (tracked); (None, None) where the recording is analysed
    whole: not cut, or a fault, which the whole analysis then meets as it
    meets it now."""
    _check_version(version)
    settings = velmarn._settings(method, conditions, velmarn._FILE_KEYWORDS)
    try:
        plan = _velmarn.plan_pieces(path, settings, count, most_frames)
    except (OSError, ValueError):
        return None, None
    if not plan["split"] or number >= len(plan["pieces"]):
        return plan, None
    first, end = plan["pieces"][number]
    fault, piece = _velmarn.analyse_piece(path, settings, plan["rate"], plan["samples"], plan["loudest"], first, end)
    return plan, None if fault else piece


def _join_pieces(first_row, path, method, conditions, errors, version, planned):
    """A recording's partition from its pieces (the tracked method's through
    its path search, in order), or analysed whole where it was not cut or a
    piece failed."""
    _check_version(version)
    plan = planned[0][0]
    pieces = [piece for _, piece in planned[:len(plan["pieces"])]] if plan is not None and plan["split"] else []
    if not pieces or any(piece is None for piece in pieces):
        return _analyse_group(first_row, [path], method, conditions, errors, version)
    settings = velmarn._settings(method, conditions, velmarn._FILE_KEYWORDS)
    if isinstance(pieces[0], bytes):
        columns = _velmarn.sequence_pieces(settings, plan["rate"], plan["loudest"], pieces)
    else:
        columns = {name: np.concatenate([piece[name] for piece in pieces]) for name in _DTYPES}
    return _partition(first_row, [columns], [path]), pandas.DataFrame([], columns=list(FAULT_COLUMNS), dtype=object)


def _check_version(version):
    if velmarn.__version__ != version:
        raise RuntimeError(f"velmarn {velmarn.__version__} on this worker, {version} on the client")


def _partition(first_row, parts, names):
    """The partition of the recordings' columns (parts, in order, named
    names), its rows numbered from first_row."""
    counts = [len(columns["frame"]) for columns in parts]
    codes = np.repeat(np.arange(len(names), dtype=np.int32), counts)
    data = {"file": pandas.Categorical.from_codes(codes, categories=pandas.Index(names, dtype=object))}
    for name, dtype in _DTYPES.items():
        columns = [p[name] for p in parts] or [np.empty(0, dtype=dtype)]
        data[name] = columns[0] if len(columns) == 1 else np.concatenate(columns)
    index = pandas.RangeIndex(first_row, first_row + len(codes))
    # Copied into blocks of a dtype each here, in the worker, rather than by
    # the client when it concatenates the partitions.
    return pandas.DataFrame(data, index=index, copy=True)


def _group_files(identities, files_per_partition, partition_size, parallelism):
    """Consecutive groups of the files (their order kept): files_per_partition
    each, or of about partition_size bytes of rows by the files' sizes, and
    at least min(files, parallelism) groups so every thread has work."""
    count = len(identities)
    if files_per_partition is not None:
        if isinstance(files_per_partition, bool) or not isinstance(files_per_partition, int) or files_per_partition < 1:
            raise ValueError(f"files_per_partition takes a count from 1, not {files_per_partition!r}")
        return [list(range(i, min(i + files_per_partition, count))) for i in range(0, count, files_per_partition)]
    if isinstance(partition_size, str):
        partition_size = dask.utils.parse_bytes(partition_size)
    if isinstance(partition_size, bool) or not isinstance(partition_size, (int, float)) or partition_size <= 0:
        raise ValueError(f"partition_size takes a size in bytes, not {partition_size!r}")
    known = [size for _, size, _ in identities if size is not None]
    typical = float(np.median(known)) if known else 1.0
    weights = np.array([size if size is not None else typical for _, size, _ in identities], dtype=np.float64)
    weights = np.maximum(weights, 1.0) * _ROW_BYTES_PER_AUDIO_BYTE
    total = float(weights.sum())
    groups = max(int(np.ceil(total / partition_size)), min(count, parallelism))
    groups = min(groups, count)
    # A new group where this one has its share, or where the files left are
    # only as many as the groups still to start.
    share, edges, held = total / groups, [0], 0.0
    for i, weight in enumerate(weights):
        to_start = groups - len(edges)
        if i > edges[-1] and to_start > 0 and (held + weight / 2 > share or count - i <= to_start):
            edges.append(i)
            held = 0.0
        held += weight
    edges.append(count)
    return [list(range(a, b)) for a, b in zip(edges, edges[1:])]


def _digest(*parts):
    """A token of plain values (texts, numbers, tuples and lists of them):
    their repr hashed, cheaper than dask's tokenize over many files."""
    return hashlib.sha1(repr(parts).encode("utf-8", "surrogateescape")).hexdigest()


def _label(path, count):
    base = "".join(c if c.isalnum() or c in "._" else "_" for c in os.path.basename(path))[:40]
    return f"{base}+{count - 1}" if count > 1 else base


def _worker_threads(client):
    if client is None:
        return os.cpu_count() or 1
    return max(1, sum(client.nthreads().values()))


def check_workers(client):
    """Raises RuntimeError naming the workers that cannot import velmarn, or
    have another version than this client's; returns the workers' count."""

    def probe():
        try:
            import velmarn as module
            return ("ok", module.__version__)
        except Exception as error:  # any failure to import is the answer
            return ("error", f"{type(error).__name__}: {error}")

    answers = client.run(probe, on_error="return")
    if not answers:
        raise RuntimeError("the cluster has no workers")
    faults = []
    for worker, answer in sorted(answers.items()):
        if isinstance(answer, BaseException):
            faults.append(f"{worker} ({type(answer).__name__}: {answer})")
        elif answer[0] != "ok":
            faults.append(f"{worker} ({answer[1]})")
        elif answer[1] != velmarn.__version__:
            faults.append(f"{worker} (velmarn {answer[1]}, not {velmarn.__version__})")
    if faults:
        raise RuntimeError(f"velmarn {velmarn.__version__} cannot be imported on {len(faults)} of "
                           f"{len(answers)} workers: " + "; ".join(faults))
    return len(answers)


def _identities_on_a_worker(client, paths, errors, of):
    """Each file's identity as one worker sees it (paths: some of the call's
    of paths); raises when the worker can read none of them, or
    (errors="raise") one of them cannot be read there."""

    def look(names):
        import os as system
        seen = []
        for name in names:
            try:
                status = system.stat(name)
                readable = system.access(name, system.R_OK)
                seen.append((name, status.st_size, status.st_mtime_ns, readable, None))
            except OSError as error:
                seen.append((name, None, None, False, (error.errno, error.strerror)))
        return seen

    worker = sorted(client.scheduler_info()["workers"])[0]
    if len(paths) <= _FILES_LOOKED_AT_IN_A_CALL:
        # One call in the worker's event loop: a round trip fewer than a task.
        seen = client.run(look, paths, workers=[worker])[worker]
    else:
        seen = client.submit(look, paths, workers=[worker], pure=False).result()
    unreadable = [entry for entry in seen if not entry[3]]
    if unreadable and (errors == "raise" or len(unreadable) == len(paths)):
        name, _, _, _, why = unreadable[0]
        number, text = why if why else (13, os.strerror(13))
        more = ""
        if len(unreadable) > 1:
            more = f" (and {len(unreadable) - 1} more of the {len(paths)} looked at, of {of} paths)"
        raise OSError(number, f"{text}, on the worker {worker}{more}", name)
    return [(name, size, mtime) for name, size, mtime, _, _ in seen]


# With a client, the files seen here that a worker is asked about too, to
# find a worker that sees another file system (spread over the list).
_FILES_CHECKED_ON_A_WORKER = 32

# Up to this many files are looked at in the worker's event loop; more, in a
# task (whose thread does not hold up the worker's messages).
_FILES_LOOKED_AT_IN_A_CALL = 256


def _identities(paths, client, errors):
    """Each file's identity where the file is seen: here, or, with a client,
    on a worker for the files not seen here (and for a few that are, to
    check that the worker sees them too)."""
    identities = [file_identity(p) for p in paths]
    if client is None:
        return identities
    unseen = [i for i, identity in enumerate(identities) if identity[1] is None]
    seen = [i for i, identity in enumerate(identities) if identity[1] is not None]
    step = max(1, len(seen) // _FILES_CHECKED_ON_A_WORKER)
    asked = sorted(set(unseen) | set(seen[::step]))
    theirs = _identities_on_a_worker(client, [paths[i] for i in asked], errors, len(paths))
    for i, their in zip(asked, theirs):
        if identities[i][1] is None:
            identities[i] = their
    return identities


def _piece_tasks(pieces, task, task_token, path, method, conditions, version, count):
    """The tasks of a recording cut into count pieces, keyed as its
    partition's task is and by the piece; their keys."""
    label = task[len("velmarn-analyse-"):-len(task_token) - 1]
    keys = []
    for number in range(count):
        piece = f"velmarn-piece-{label}-{number}of{count}-{task_token}"
        pieces[piece] = (_analyse_piece, number, count, path, method, dict(conditions), _PIECES_MOST_FRAMES, version)
        keys.append(piece)
    return keys


def _frame_graph(groups, pieces_of, paths, identities, method, conditions, errors, retries):
    """The graph of the analysis tasks (one per group, each keyed by the
    settings, its files' identities and the pieces a recording alone is cut
    into, whose tasks come before it) and the two frames read from it."""
    key = settings_key(method, conditions)
    version = velmarn.__version__
    token = _digest(key, errors, [[identities[i] for i in g] for g in groups], pieces_of)
    table_name, faults_name = f"velmarn-table-{token}", f"velmarn-faults-{token}"
    pieces, analyses, tables, faults, order = {}, {}, {}, {}, {}
    for number, (group, count) in enumerate(zip(groups, pieces_of)):
        files = [paths[i] for i in group]
        first_row = number * ROWS_PER_PARTITION
        task_token = _digest(key, errors, first_row, [identities[i] for i in group], count)
        task = f"velmarn-analyse-{_label(files[0], len(files))}-{task_token}"
        if count > 1:
            piece_keys = _piece_tasks(pieces, task, task_token, files[0], method, conditions, version, count)
            order.update((piece, -2 * number) for piece in piece_keys)
            analyses[task] = (_join_pieces, first_row, files[0], method, dict(conditions), errors, version, piece_keys)
        else:
            analyses[task] = (_analyse_group, first_row, tuple(files), method, dict(conditions), errors, version)
        order[task] = 1 - 2 * number
        tables[(table_name, number)] = (_pick, task, 0)
        faults[(faults_name, number)] = (_pick, task, 1)
    # The partitions' tasks in order: a recording's pieces, then its path
    # search before the next recording's pieces.
    annotations = {"priority": order.get, **({"retries": retries} if retries else {})}
    analysis_layer, piece_layer = f"velmarn-analyse-{token}", f"velmarn-piece-{token}"
    layers = {piece_layer: MaterializedLayer(pieces, annotations=annotations),
              analysis_layer: MaterializedLayer(analyses, annotations=annotations),
              table_name: MaterializedLayer(tables), faults_name: MaterializedLayer(faults)}
    dependencies = {piece_layer: set(), analysis_layer: {piece_layer},
                    table_name: {analysis_layer}, faults_name: {analysis_layer}}
    graph = HighLevelGraph(layers, dependencies)
    divisions = [number * ROWS_PER_PARTITION for number in range(len(groups))]
    divisions.append(len(groups) * ROWS_PER_PARTITION - 1)
    table = _Table(graph, table_name, _meta(), divisions)
    fault_frame = new_dd_object(graph, faults_name, _faults_meta(), [None] * (len(groups) + 1))
    return table, fault_frame


def _pick(pair, which):
    return pair[which]


def _join_partitions(parts):
    """The computed partitions as one frame, the one Dask's concatenation
    gives (empty partitions left out, the file column's categories those of
    the partitions in order), but concatenated block by block: the other
    columns as pandas joins them, the file column's codes moved past the
    categories before them and made one column of the categories of them
    all. Dask's own where the partitions share a file or are not the frames
    _partition makes."""
    if not all(isinstance(part, pandas.DataFrame) for part in parts):
        return _concat(parts)
    full = [part for part in parts if len(part)]
    if len(full) < 2 or any(not part.columns.equals(full[0].columns) for part in full) or \
            full[0].columns[0] != "file" or \
            any(not isinstance(part["file"].dtype, pandas.CategoricalDtype) for part in full):
        return _concat(parts)
    names = [part["file"].cat.categories for part in full]
    categories = names[0].append(names[1:])
    if not categories.is_unique:
        return _concat(parts)
    codes, rest, offset = [], [], 0
    for part, own in zip(full, names):
        held = part["file"].cat.codes.to_numpy().astype(np.int64)
        codes.append(np.where(held < 0, -1, held + offset))
        offset += len(own)
        part = part.copy(deep=False)
        del part["file"]
        rest.append(part)
    whole = pandas.concat(rest)
    whole.insert(0, "file", pandas.Categorical.from_codes(np.concatenate(codes),
                                                          dtype=pandas.CategoricalDtype(categories)))
    return whole


class _Table(dask.dataframe.DataFrame):
    """The frame of analyse_files: a Dask DataFrame whose computed
    partitions are joined by _join_partitions."""

    def __dask_postcompute__(self):
        return _join_partitions, ()

    def compute(self, **kwargs):
        """The frame in this process. Persisted on a cluster (analyse_files
        with a client), each partition is fetched as soon as it is done, so
        that only the last ones are still to move once the analysis ends;
        otherwise, or given any keyword, as dask.compute does it."""
        futures = None if kwargs else _persisted(self)
        if futures is None:
            return super().compute(**kwargs)
        import distributed
        done = {}
        try:
            for future, part in distributed.as_completed(futures, with_results=True):
                done[future.key] = part
        except Exception:
            # Raised as the gathering of them all in order raises it.
            distributed.wait(futures)
            return super().compute()
        return _join_partitions([done[future.key] for future in futures])


# Shown as the Dask DataFrame it is ("Dask DataFrame Structure:"); pickled
# by its own name.
_Table.__name__ = "DataFrame"


def _persisted(table):
    """The futures of the table's partitions in order, where each is held on
    a running client; None otherwise."""
    try:
        import distributed
    except ImportError:
        return None
    held = {future.key: future for future in distributed.futures_of(table)}
    futures = [held.get(key) for key in table.__dask_keys__()]
    if not futures or any(future is None for future in futures):
        return None
    if any(future.client.status != "running" for future in futures):
        return None
    return futures


def analyse_files(paths, client=None, method=None, errors="raise", files_per_partition=None,
                  partition_size=DEFAULT_PARTITION_SIZE, retries=None, **conditions):
    """A Dask DataFrame of the recordings' tables, a leading categorical
    `file` column and the columns of velmarn.COLUMNS.

    paths: one path or an iterable of them (made absolute here). Several
    recordings go to each partition, in the order given: files_per_partition
    each, or about partition_size bytes of rows each (an int or "64MB"), and
    at least as many partitions as four times the cluster's threads (the
    machine's cores without a client) where there are files enough. Where
    the partitions are fewer than that, a recording alone in its partition
    is cut into pieces analysed by tasks of their own and put together in
    order (the same rows; table.partition_pieces gives the counts). The
    index is unique and sorted: partition i's rows are numbered from
    i * ROWS_PER_PARTITION on, so the divisions are known.

    errors: "raise" (a failed recording fails the computation with its
    OSError, naming the file), "skip" (left out, with a RuntimeWarning where
    it is analysed) or "record" (left out). The frame's `faults` attribute
    is a Dask DataFrame of FAULT_COLUMNS (file, the error's type, its
    message) for the recordings left out, computed from the same tasks.

    client: the partitions are computed on its cluster at once (persisted
    there, with retries= passed on), after checking that every worker
    imports velmarn at this version and that one worker can read the paths.
    Without a client the frame is lazy (retries= kept in its tasks'
    annotations). The conditions are checked here at once. Computed, the
    partitions are joined as Dask joins them, in one copy; table.compute()
    of a frame persisted on a cluster fetches each as soon as it is done.
    """
    check_errors(errors)
    paths = input_paths(paths)
    velmarn.check_conditions(method=method, **conditions)
    if client is not None:
        check_workers(client)
    identities = _identities(paths, client, errors)
    parallelism = 4 * _worker_threads(client)
    groups = _group_files(identities, files_per_partition, partition_size, parallelism)
    pieces_of = _pieces_of(groups, identities, parallelism)
    table, faults = _frame_graph(groups, pieces_of, paths, identities, method, conditions, errors, retries)
    if client is not None:
        table, faults = client.persist([table, faults], retries=retries)
    table.faults = faults
    table.partition_files = [[paths[i] for i in group] for group in groups]
    table.partition_pieces = pieces_of
    return table


def write_tables(paths, out_dir, format="csv", skip_existing=True, root=None, client=None, method=None,
                 errors="record", files_per_task=None, retries=None, threads=None, **conditions):
    """Writes each recording's table into out_dir on the workers that
    analyse it, as velmarn-batch -o out_dir/ writes it (the same bytes, the
    same naming rule, each table renamed into place once whole), and returns
    a pandas DataFrame of file, table, rows, seconds, status ("written",
    "skipped", "failed") and message, in the order of the paths.

    root: the folder whose tree the tables mirror (None: the deepest folder
    holding every path). skip_existing: recordings whose table is there are
    skipped, so a call after a crash finishes what is missing. errors:
    "record" (a failed recording's status and message) or "raise".

    client: the tasks (files_per_task recordings each; by default as many as
    four times the cluster's threads, where there are files enough) go to
    its cluster, whose workers must read the paths and write out_dir under
    the same names; retries= is passed on. Without a client the tables are
    written here by a pool of threads (velmarn.corpus.write_tables).
    """
    if client is None:
        from .corpus import write_tables as write_here
        return write_here(paths, out_dir, format=format, skip_existing=skip_existing, root=root, method=method,
                          errors=errors, threads=threads, **conditions)
    pairs, settings = prepare_writing(paths, out_dir, format, root, method, errors, conditions)
    check_workers(client)
    identities = _identities([p for p, _ in pairs], client, "record")
    groups = _group_files(identities, files_per_task, DEFAULT_PARTITION_SIZE, 4 * _worker_threads(client))
    # Each call's tasks are its own: what they find on disk is part of their result.
    key = (settings_key(method, conditions), uuid.uuid4().hex)
    futures = []
    for group in groups:
        task_pairs = [pairs[i] for i in group]
        name = _label(task_pairs[0][0], len(task_pairs))
        token = _digest(key, format, skip_existing, errors, task_pairs, [identities[i] for i in group])
        task = f"velmarn-write-{name}-{token}"
        futures.append(client.submit(write_group, task_pairs, settings, skip_existing, errors, key=task,
                                     retries=retries, pure=False))
    rows = [row for part in client.gather(futures) for row in part]
    return result_frame(rows)
