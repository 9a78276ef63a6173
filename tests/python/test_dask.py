# velmarn.dask on a local cluster of two worker processes (and without one),
# against velmarn-batch's tables of the same files: keys that hold every
# setting and each file's identity, a bad file under each errors mode,
# relative paths, a single path, workers that cannot import the module, a
# worker killed mid-run, retries, a file only the workers see and tables
# written by the workers, resumed after their client died. Every wait is on
# a state that can be seen, under a deadline.
import os
import pickle
import signal
import subprocess
import sys
import warnings

import dask
import dask.dataframe
import numpy as np
import pandas
import pytest

import distributed
from distributed import Client, LocalCluster

import velmarn
import velmarn.dask
from conftest import BATCH, assert_same_table, batch_table, to_int16, voice, wait_for, write_wav

DEADLINE = 60  # seconds for any awaited result

def local_cluster(workers=2):
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=":0", silence_logs=50)


@pytest.fixture(scope="module")
def client():
    with local_cluster() as cluster, Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    folder = tmp_path_factory.mktemp("corpus")
    paths = []
    for k, (f0, rate) in enumerate([(125, 16000), (200, 22050), (100, 8000), (160, 44100), (250, 16000)]):
        samples = to_int16(voice(f0, rate, 0.8 + 0.1 * k, seed=k))
        paths.append(write_wav(folder / f"take{k}.wav", samples, rate))
    return [str(p) for p in paths]


@pytest.fixture
def bad_file(tmp_path):
    path = tmp_path / "broken.wav"
    path.write_bytes(b"RIFF\x10\x00\x00\x00WAVEjunk")
    return str(path)


def computed(table):
    """The frame computed on the current client under the deadline (or
    here without one), its index dropped."""
    try:
        client = distributed.get_client()
    except ValueError:
        return table.compute().reset_index(drop=True)
    return client.compute(table).result(timeout=DEADLINE).reset_index(drop=True)


def test_several_recordings_a_partition_equal_to_velmarn_batch(client, recordings):
    for per_partition, partitions in ((2, 3), (None, len(recordings))):
        table = velmarn.dask.analyse_files(recordings, client=client, files_per_partition=per_partition,
                                           min_pitch=90, gate="-35dB")
        assert table.npartitions == partitions
        assert list(table.columns) == ["file", *velmarn.COLUMNS]
        whole = table.compute()
        assert_same_table(whole.reset_index(drop=True), batch_table(recordings, "--min-pitch", "90", "--gate", "-35dB"))
        # Fetched as each partition is done and joined here: Dask's frame.
        pandas.testing.assert_frame_equal(whole, dask.dataframe.DataFrame.compute(table), check_exact=True,
                                          check_index_type=True, check_categorical=True)
        # A unique, sorted index with known divisions; file is categorical.
        assert table.known_divisions and whole.index.is_unique and whole.index.is_monotonic_increasing
        assert whole.file.dtype == "category"
        assert [list(table.get_partition(i).compute().file.unique()) for i in range(partitions)] == \
            table.partition_files
    assert any(client.run(lambda: __import__("sys").modules.get("velmarn._velmarn") is not None).values())


@pytest.fixture(scope="module")
def long_recordings(tmp_path_factory):
    """Recordings of several of the batch's stretches (20 s each, the tracked
    method's about 40 s): 150 s at 16 kHz whose loudest seconds lie in its
    middle (so a relative gate is the whole recording's), the same as FLAC,
    and 50 s of 44.1 kHz stereo."""
    folder = tmp_path_factory.mktemp("long")
    base = to_int16(voice(140, 16000, 1.5, seed=3))
    blocks = [np.roll(base, 37 * k) * (0.35 + 0.6 * (k == 52) + 0.02 * (k % 7)) for k in range(100)]
    samples = np.concatenate(blocks).astype(np.int16)
    wav = write_wav(folder / "long1.wav", samples, 16000)
    flac = folder / "long2.flac"
    subprocess.run(["sox", str(wav), str(flac)], check=True)
    stereo = to_int16(np.tile(voice(190, 44100, 1.0, seed=4, channels=2) * 0.8, (50, 1)))
    return [str(wav), str(flac), str(write_wav(folder / "long3.wav", stereo, 44100))]


def pieces_each(count):
    """A stand-in for velmarn.dask._pieces_of: every partition cut into count."""
    return lambda groups, identities, parallelism: [count] * len(groups)


def test_long_recordings_cut_into_pieces_give_the_batchs_rows(long_recordings, monkeypatch):
    # Without a cluster: every method and gate, and every cut, from two
    # pieces to more pieces than stretches (the plan takes one a stretch);
    # the pieces after the first start where the tracked method's observer
    # must be primed from the frames before them.
    wav, flac, stereo = long_recordings
    for method, options in (("tracked", ()), ("classic", ()), ("tracked", ("gate", "-25dB")),
                            ("classic", ("gate", "300"))):
        conditions = dict([options]) if options else {}
        batch = batch_table(long_recordings, "-m", method, *(f"--{o}" if i == 0 else o for i, o in enumerate(options)))
        whole = [velmarn.dask.analyse_one(p, method, conditions) for p in long_recordings]
        settings = velmarn._settings(method, conditions, velmarn._FILE_KEYWORDS)
        for count in (2, 3, 9):
            monkeypatch.setattr(velmarn.dask, "_pieces_of", pieces_each(count))
            table = velmarn.dask.analyse_files(long_recordings, method=method, **conditions)
            assert sum(str(key).startswith("velmarn-piece-") for key in table.dask) == 3 * count
            assert table.partition_pieces == [count] * 3
            computed_table = table.compute(scheduler="sync")
            assert_same_table(computed_table.reset_index(drop=True), batch)
            for number, path in enumerate(long_recordings):
                part = table.get_partition(number).compute(scheduler="sync").reset_index(drop=True)
                assert part.equals(whole[number].reset_index(drop=True)), (method, count, path)
            plan = velmarn._velmarn.plan_pieces(wav, settings, count, velmarn.dask._PIECES_MOST_FRAMES)
            assert plan["split"] and len(plan["pieces"]) == min(count, {"tracked": 4, "classic": 8}[method])
            assert velmarn._velmarn.plan_pieces(flac, settings, count, velmarn.dask._PIECES_MOST_FRAMES)["split"]
    # The tracked method's recordings longer than its limit, and a piece
    # that fails, are analysed whole: the same rows.
    monkeypatch.setattr(velmarn.dask, "_pieces_of", pieces_each(3))
    monkeypatch.setattr(velmarn.dask, "_PIECES_MOST_FRAMES", 1000)
    assert_same_table(velmarn.dask.analyse_files(wav).compute(scheduler="sync").reset_index(drop=True),
                      batch_table([wav]))
    monkeypatch.setattr(velmarn.dask, "_PIECES_MOST_FRAMES", 1 << 40)
    real = velmarn._velmarn.analyse_piece
    monkeypatch.setattr(velmarn._velmarn, "analyse_piece",
                        lambda path, settings, rate, samples, loudest, first, end:
                        ("lost", None) if first > 0 else real(path, settings, rate, samples, loudest, first, end))
    for method in ("tracked", "classic"):
        table = velmarn.dask.analyse_files(wav, method=method).compute(scheduler="sync")
        assert_same_table(table.reset_index(drop=True), batch_table([wav], "-m", method))


def test_long_and_short_recordings_on_a_cluster(client, recordings, long_recordings, bad_file, monkeypatch):
    # Pieces of a few MB: the long recordings alone in their partitions are
    # cut, the short ones grouped as before; keys that differ in the pieces.
    monkeypatch.setattr(velmarn.dask, "_PIECE_LEAST_BYTES", 1 << 18)
    paths = [*recordings[:2], long_recordings[0], bad_file, long_recordings[2], recordings[2]]
    table = velmarn.dask.analyse_files(paths, client=client, errors="record", partition_size=1 << 16)
    cut = [files for files, count in zip(table.partition_files, table.partition_pieces) if count > 1]
    assert cut == [[long_recordings[0]], [long_recordings[2]]]
    whole = client.compute(table).result(timeout=DEADLINE)
    assert list(whole.file.unique()) == [p for p in paths if p != bad_file]
    for path in whole.file.unique():
        assert_same_table(whole[whole.file == path].reset_index(drop=True), batch_table([path]).assign(file=path))
    assert whole.index.is_unique and whole.index.is_monotonic_increasing and table.known_divisions
    assert list(table.faults.compute().file) == [bad_file]
    monkeypatch.setattr(velmarn.dask, "_pieces_of", pieces_each(2))
    other = velmarn.dask.analyse_files(long_recordings[0], client=client)
    assert other.partition_pieces == [2] and not set(other.dask) & set(table.dask)
    assert_same_table(computed(other), batch_table(long_recordings[:1]))


def test_other_settings_or_a_changed_file_never_share_a_result(client, recordings, tmp_path):
    # Computed together without a cluster: each frame its own tasks.
    default = velmarn.dask.analyse_files(recordings[:2])
    classic = velmarn.dask.analyse_files(recordings[:2], method="classic", gate="-30dB")
    together = dask.compute(default.voiced.sum(), classic.voiced.sum(), scheduler="sync")
    apart = (default.voiced.sum().compute(scheduler="sync"), classic.voiced.sum().compute(scheduler="sync"))
    assert together == apart and apart[0] != apart[1]
    # On the cluster while the first frame is held there.
    held = velmarn.dask.analyse_files(recordings, client=client)
    halved = velmarn.dask.analyse_files(recordings, client=client, frame_ms=20)
    assert len(held) > 1.8 * len(halved)
    assert len(halved) == len(batch_table(recordings, "--frame-ms", "20"))
    # A file rewritten under the same name is analysed again.
    path = write_wav(tmp_path / "again.wav", to_int16(voice(125, 16000, 0.6)), 16000)
    first = velmarn.dask.analyse_files(str(path), client=client)
    assert len(first) == len(batch_table([path]))
    write_wav(path, to_int16(voice(210, 16000, 1.1)), 16000)
    second = velmarn.dask.analyse_files(str(path), client=client)
    assert_same_table(computed(second), batch_table([path]).assign(file=str(path)))
    assert len(first.compute()) != len(second.compute())


def test_a_bad_file_under_each_errors_mode(client, recordings, bad_file):
    paths = [recordings[0], bad_file, recordings[1]]
    good = batch_table([recordings[0], recordings[1]])
    table = velmarn.dask.analyse_files(paths, client=client, files_per_partition=1)
    with pytest.raises(velmarn.AudioError, match="broken.wav: ") as raised:
        table.compute()
    assert raised.value.filename == bad_file
    for errors in ("skip", "record"):
        table = velmarn.dask.analyse_files(paths, client=client, errors=errors, files_per_partition=2)
        assert_same_table(computed(table), good)
        faults = table.faults.compute()
        assert list(faults.file) == [bad_file] and list(faults.status) == ["AudioError"]
        assert faults.message.iloc[0].startswith(bad_file + ": ")
    lazy = velmarn.dask.analyse_files(paths, errors="skip")
    with pytest.warns(RuntimeWarning, match="skipped .*broken.wav"):
        assert_same_table(lazy.compute(scheduler="sync").reset_index(drop=True), good)
    # A file no worker can read: refused at once in "raise", recorded else.
    missing = recordings[0] + ".none"
    with pytest.raises(FileNotFoundError, match="on the worker tcp://127.0.0.1") as raised:
        velmarn.dask.analyse_files([recordings[0], missing], client=client)
    assert raised.value.filename == missing and raised.value.errno == 2
    recorded = velmarn.dask.analyse_files([recordings[0], missing], client=client, errors="record")
    assert list(recorded.faults.compute().status) == ["FileNotFoundError"]
    with pytest.raises(ValueError, match="errors takes"):
        velmarn.dask.analyse_files(paths, errors="ignore")


def test_relative_paths_and_a_single_path(client, recordings, monkeypatch):
    folder = os.path.dirname(recordings[0])
    monkeypatch.chdir(folder)  # the workers run in another folder
    relative = [os.path.basename(p) for p in recordings]
    table = velmarn.dask.analyse_files(relative, client=client)
    assert_same_table(computed(table), batch_table(recordings))
    one = velmarn.dask.analyse_files(relative[2], client=client)
    assert one.npartitions == 1
    assert_same_table(computed(one), batch_table([recordings[2]]).assign(file=recordings[2]))
    with pytest.raises(ValueError, match="no input given"):
        velmarn.dask.analyse_files([], client=client)
    with pytest.raises(ValueError, match="min_pitch takes 80 to 500 Hz"):
        velmarn.dask.analyse_files(recordings, client=client, min_pitch=20, method="classic")


def test_a_worker_that_cannot_import_the_module_is_named(tmp_path, recordings):
    shadow = tmp_path / "shadow" / "velmarn"
    shadow.mkdir(parents=True)
    (shadow / "__init__.py").write_text("raise ImportError('velmarn is not installed here')\n")
    with local_cluster(workers=1) as cluster, Client(cluster) as client:
        ours = set(client.scheduler_info()["workers"])
        env = dict(os.environ, PYTHONPATH=str(shadow.parent))
        worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
                                   "--nthreads", "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1"],
                                  env=env, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            client.wait_for_workers(2, timeout=DEADLINE)
            [stranger] = set(client.scheduler_info()["workers"]) - ours
            with pytest.raises(RuntimeError, match="cannot be imported on 1 of 2 workers") as raised:
                velmarn.dask.analyse_files(recordings, client=client)
            assert f"{stranger} (ImportError: velmarn is not installed here)" in str(raised.value)
            with pytest.raises(RuntimeError, match="cannot be imported"):
                velmarn.dask.write_tables(recordings, tmp_path / "tables", client=client)
        finally:
            worker.kill()
            worker.wait()


def test_a_worker_killed_mid_run_changes_nothing(tmp_path, long_recordings):
    base = to_int16(voice(140, 16000, 1.0))
    paths = [str(write_wav(tmp_path / f"long{k}.wav", np.tile(np.roll(base, 41 * k), 20), 16000)) for k in range(8)]
    # Recordings a partition each, then long ones cut into pieces: killed
    # while a piece is analysed, whose recording's path search waits for it.
    for files, busy_with in ((paths, "velmarn-analyse-"), (long_recordings, "velmarn-piece-")):
        with local_cluster() as cluster, Client(cluster) as client:
            table = velmarn.dask.analyse_files(files, client=client, files_per_partition=1, retries=2)
            assert (max(table.partition_pieces) > 1) == (files is long_recordings)
            at_work = lambda: [w for w, tasks in client.processing().items()
                               if any(str(task).startswith(busy_with) for task in tasks)]
            wait_for(at_work, "a task in progress")
            pid = client.run(os.getpid, workers=at_work()[:1])
            os.kill(next(iter(pid.values())), signal.SIGKILL)
            whole = computed(table)
            for path in files:
                assert_same_table(whole[whole.file == path].reset_index(drop=True),
                                  batch_table([path]).assign(file=path))


def flaky_once():
    """Two functions for client.run: one that makes a worker's module fail
    each recording's first analysis and first table write (a flag file for
    each under a folder, made by whichever worker fails it first), and one
    that undoes it."""

    def install(folder):
        import hashlib
        import os as system
        from velmarn import _velmarn as native

        def once(real):
            def call(path, *rest):
                name = f"{real.__name__} {path}"
                flag = system.path.join(folder, hashlib.sha1(name.encode()).hexdigest())
                try:
                    system.close(system.open(flag, system.O_CREAT | system.O_EXCL | system.O_WRONLY))
                except FileExistsError:
                    return real(path, *rest)
                raise ConnectionResetError(104, "lost on its first try", path)
            call.real = real
            return call

        native.analyse_path = once(native.analyse_path)
        native.write_table = once(native.write_table)

    def undo():
        from velmarn import _velmarn as native
        native.analyse_path = native.analyse_path.real
        native.write_table = native.write_table.real

    return install, undo


def test_retries_run_a_task_that_failed_once_again(client, recordings, tmp_path):
    install, undo = flaky_once()
    paths = recordings[:3]
    for retries in (1, None):
        flags = tmp_path / f"flags-{retries}"
        flags.mkdir()
        client.run(install, str(flags))
        try:
            # Other settings in each turn: no result is shared.
            frame_ms = 10 if retries else 20
            table = velmarn.dask.analyse_files(paths, client=client, files_per_partition=1, retries=retries,
                                               frame_ms=frame_ms)
            tables = tmp_path / f"tables-{retries}"
            if retries:
                assert_same_table(computed(table), batch_table(paths))
                written = velmarn.dask.write_tables(paths, tables, client=client, errors="raise",
                                                    files_per_task=1, retries=retries)
                assert list(written.status) == ["written"] * len(paths)
                assert len(list(flags.iterdir())) == 2 * len(paths)
            else:
                with pytest.raises(ConnectionResetError, match="lost on its first try"):
                    computed(table)
                with pytest.raises(ConnectionResetError, match="lost on its first try"):
                    velmarn.dask.write_tables(paths, tables, client=client, errors="raise", files_per_task=1)
        finally:
            client.run(undo)


def test_a_file_only_the_workers_see(tmp_path, monkeypatch):
    """/proc/self/cwd is each process's own folder: the client's holds no
    recording, the workers' does, so the identity in the keys is the one a
    worker sees, and a file changed there is analysed again."""
    theirs, ours = tmp_path / "workers", tmp_path / "client"
    theirs.mkdir()
    ours.mkdir()
    monkeypatch.chdir(theirs)
    with local_cluster() as cluster, Client(cluster) as client:
        assert set(client.run(os.getcwd).values()) == {str(theirs)}
        monkeypatch.chdir(ours)
        seen_here = theirs / "take.wav"
        path = "/proc/self/cwd/take.wav"
        write_wav(seen_here, to_int16(voice(150, 16000, 0.7)), 16000)
        assert not os.path.exists(path)
        first = velmarn.dask.analyse_files(path, client=client)
        assert_same_table(computed(first), batch_table([seen_here]).assign(file=path))
        write_wav(seen_here, to_int16(voice(220, 16000, 1.3)), 16000)
        second = velmarn.dask.analyse_files(path, client=client)
        assert_same_table(computed(second), batch_table([seen_here]).assign(file=path))
        assert len(computed(first)) != len(computed(second))
        with pytest.raises(FileNotFoundError, match="on the worker"):
            velmarn.dask.analyse_files("/proc/self/cwd/none.wav", client=client)


CLIENT_SCRIPT = """
import sys
from distributed import Client
import velmarn.dask
client = Client(sys.argv[1])
velmarn.dask.write_tables(sys.argv[3:], sys.argv[2], client=client, files_per_task=1)
"""


def test_tables_written_by_the_workers_resume_after_the_client_dies(client, tmp_path):
    base = to_int16(voice(170, 16000, 1.0))
    corpus = tmp_path / "corpus"
    paths = []
    for k in range(12):
        (corpus / f"part{k // 4}").mkdir(parents=True, exist_ok=True)
        path = corpus / f"part{k // 4}" / f"r{k}.wav"
        paths.append(str(write_wav(path, np.tile(np.roll(base, 13 * k), 6), 16000)))
    out = tmp_path / "tables"
    script = tmp_path / "client.py"
    script.write_text(CLIENT_SCRIPT)
    run = subprocess.Popen([sys.executable, str(script), client.scheduler.address, str(out), *paths],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: out.exists() and any(p.suffix == ".csv" for p in out.rglob("*")), "a first table")
    finally:
        run.send_signal(signal.SIGKILL)
        run.wait()
    before = {p for p in out.rglob("*.csv")}
    done = velmarn.dask.write_tables(paths, out, client=client)
    assert list(done.file) == paths
    assert set(done.status) <= {"written", "skipped"} and (done.status == "skipped").sum() >= len(before) >= 1
    expected = tmp_path / "batch"
    subprocess.run([BATCH, "-q", "-o", f"{expected}/", str(corpus)], check=True)
    for path, table in zip(paths, done.table):
        assert table == str(out / os.path.relpath(path, corpus)).replace(".wav", ".csv")
        mirrored = expected / "corpus" / os.path.relpath(table, out)
        assert open(table, "rb").read() == mirrored.read_bytes(), table
    assert not [p for p in out.rglob(".*")], "a temporary table was left"


@pytest.mark.parametrize("fmt", ["csv", "jsonl", "pitchtier", "tsv"])
def test_tables_written_without_dask_are_the_batchs(recordings, bad_file, tmp_path, fmt):
    """The batch's tables of the same files, under the same names (root: as
    --relative-to names them)."""
    expected = tmp_path / "batch"
    root = os.path.dirname(os.path.dirname(recordings[0]))
    subprocess.run([BATCH, "-q", "-f", fmt, "--gate", "-30dB", "--relative-to", root, "-o", f"{expected}/",
                    *recordings], check=True)
    done = velmarn.dask.write_tables([*recordings, bad_file], tmp_path / "ours", format=fmt, root=root,
                                     gate="-30dB", threads=3)
    assert list(done.status) == ["written"] * len(recordings) + ["failed"]
    assert done.message.iloc[-1].startswith(bad_file + ": ") and (done.rows.iloc[:-1] > 0).all()
    for table in done.table.iloc[:-1]:
        mirrored = expected / os.path.relpath(table, tmp_path / "ours")
        assert open(table, "rb").read() == mirrored.read_bytes(), table
    again = velmarn.dask.write_tables(recordings, tmp_path / "ours", format=fmt, root=root, gate="-30dB")
    assert list(again.status) == ["skipped"] * len(recordings)
    with pytest.raises(velmarn.AudioError):
        velmarn.dask.write_tables([bad_file], tmp_path / "ours", format=fmt, errors="raise")


def test_table_names_follow_the_batchs_rule(tmp_path):
    from velmarn.table_names import table_names
    root = str(tmp_path)
    paths = [f"{root}/a/x.wav", f"{root}/a/x.flac", f"{root}/b/y.wav", f"{root}/b/z"]
    assert table_names(paths) == ["a/x.wav", "a/x.flac", "b/y", "b/z"]
    assert table_names(paths, root=f"{root}/..")[2] == f"{tmp_path.name}/b/y"
    assert table_names([f"{root}/one.wav"]) == ["one"]
    with pytest.raises(ValueError, match="is not inside"):
        table_names(paths, root=f"{root}/a")
    with pytest.raises(ValueError, match="would have the same table"):
        table_names([f"{root}/a/x.wav", f"{root}/a/x.wav"])


def test_computed_partitions_join_as_dasks_concatenation_does(recordings):
    """The frame's own join of its computed partitions against Dask's
    concatenation: empty partitions among them, a recording of no rows, one
    partition of rows, a file in two partitions, categories past int8's."""
    from dask.dataframe.core import _concat
    from velmarn.dask import _join_partitions, _partition

    def columns(rows, start=0):
        frames = np.arange(start, start + rows, dtype=np.int64)
        return {"frame": frames, "time": frames * 0.01, "f0": np.linspace(80, 300, rows, dtype=np.float32),
                "voiced": frames % 3 > 0, "level": (frames % 90).astype(np.int32),
                "c_max": np.full(rows, 0.5, np.float32), "k1": np.full(rows, -0.25, np.float32)}

    def part(number, named):
        return _partition(number << 40, [columns(rows, 7 * number) for _, rows in named], [n for n, _ in named])

    many = [[(f"r{k:03d}.wav", 1 + k % 4)] for k in range(300)]
    cases = {
        "several, empty between": [[("a.wav", 40), ("b.wav", 3)], [], [("c.wav", 5)], [], [("d.wav", 9)]],
        "a recording of no rows": [[("a.wav", 4), ("b.wav", 0)], [("c.wav", 0), ("d.wav", 6)]],
        "one of rows": [[], [("a.wav", 12)], []],
        "none of rows": [[], [("a.wav", 0)]],
        "a file in two": [[("a.wav", 4)], [("b.wav", 2), ("a.wav", 3)]],
        "categories past int8": many,
    }
    for name, layout in cases.items():
        parts = [part(number, named) for number, named in enumerate(layout)]
        before = [p.copy() for p in parts]
        ours, dasks = _join_partitions(parts), _concat(parts)
        pandas.testing.assert_frame_equal(ours, dasks, check_exact=True, check_index_type=True,
                                          check_categorical=True, obj=name)
        assert list(ours.file.cat.categories) == list(dasks.file.cat.categories), name
        assert ours.file.cat.codes.dtype == dasks.file.cat.codes.dtype, name
        assert type(ours.index) is type(dasks.index), name
        for kept, was in zip(parts, before):
            pandas.testing.assert_frame_equal(kept, was, check_exact=True)
    table = velmarn.dask.analyse_files(recordings, files_per_partition=2)
    assert isinstance(table, dask.dataframe.DataFrame) and repr(table).startswith("Dask DataFrame Structure:")
    assert pickle.loads(pickle.dumps(table)).npartitions == table.npartitions
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)  # a cluster of the other tests is about
        (whole,) = dask.compute(table, scheduler="sync")
        parts = dask.compute(*table.to_delayed(), scheduler="sync")
    pandas.testing.assert_frame_equal(whole, _concat(parts), check_exact=True, check_categorical=True)
