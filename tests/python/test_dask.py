# velmarn.dask.analyse_files on a local cluster of two worker processes,
# against velmarn-batch's one table of the same files.
import numpy as np
import pytest

from distributed import Client, LocalCluster

import velmarn
import velmarn.dask
from conftest import assert_same_table, batch_table, to_int16, voice, write_wav


@pytest.fixture(scope="module")
def client():
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None, silence_logs=40)
    client = Client(cluster)
    try:
        yield client
    finally:
        client.close()
        cluster.close()


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    folder = tmp_path_factory.mktemp("corpus")
    paths = []
    for k, (f0, rate) in enumerate([(125, 16000), (200, 22050), (100, 8000), (160, 44100), (250, 16000)]):
        samples = to_int16(voice(f0, rate, 0.8 + 0.1 * k, seed=k))
        paths.append(write_wav(folder / f"take{k}.wav", samples, rate))
    return [str(p) for p in paths]


def test_one_partition_per_recording_equal_to_velmarn_batch(client, recordings):
    table = velmarn.dask.analyse_files(recordings, client=client, min_pitch=90, gate="-35dB")
    assert table.npartitions == len(recordings)
    assert list(table.columns) == ["file", *velmarn.COLUMNS]
    batch = batch_table(recordings, "--min-pitch", "90", "--gate", "-35dB")
    computed = table.compute().reset_index(drop=True)
    assert_same_table(computed, batch)
    first = table.get_partition(0).compute()
    assert set(first.file) == {recordings[0]}
    # The work ran on the cluster's workers.
    assert any(client.run(lambda: __import__("sys").modules.get("velmarn._velmarn") is not None).values())


def test_lazy_without_a_client_and_refusals(client, recordings):
    lazy = velmarn.dask.analyse_files(recordings[:2], method="classic")
    assert lazy.npartitions == 2
    counts = lazy.groupby("file").voiced.sum().compute()
    assert (counts > 0).all()
    with pytest.raises(ValueError, match="min_pitch takes 80 to 500 Hz"):
        velmarn.dask.analyse_files(recordings, client=client, min_pitch=20, method="classic")
    with pytest.raises(ValueError, match="no input given"):
        velmarn.dask.analyse_files([], client=client)
    missing = velmarn.dask.analyse_files([recordings[0] + ".none"], client=client)
    with pytest.raises(OSError, match="No such file or directory"):
        missing.compute()
