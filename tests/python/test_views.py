# What velmarn-batch shows beside its tables, checked from the outside: the
# summaries against numbers computed here from the table (and the module's
# velmarn.summarise against the batch's), the chosen columns, and the
# TextGrid and PitchTier read back by Praat.
import io
import json
import os
import shutil
import subprocess

import numpy as np
import pandas
import pytest

import velmarn
from conftest import BATCH, SAMPLE, batch_table, run_batch, to_int16, voice, write_wav


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """The bundled speech, a voice of 180 Hz, a silent file, a voice that
    leaps an octave."""
    folder = tmp_path_factory.mktemp("corpus")
    rate = 16000
    jumping = np.concatenate([voice(120, rate, 0.6, seed=3), voice(240, rate, 0.6, seed=4)[rate // 10:]])
    paths = [SAMPLE,
             write_wav(folder / "voice 180.wav", to_int16(voice(180, rate, 1.2)), rate),
             write_wav(folder / "silence.wav", np.zeros(rate // 2, dtype=np.int16), rate),
             write_wav(folder / "jump.wav", to_int16(jumping), rate)]
    return [str(p) for p in paths]


def expected_summary(table):
    """The summary of one file's table, computed here with numpy."""
    voiced = table[table.voiced == 1]
    f0 = voiced.f0.to_numpy(np.float32)
    st = (np.float32(12) * np.log2(f0 / np.float32(100))).astype(np.float64)
    hz = f0.astype(np.float64)
    levels = table.level.to_numpy()
    decibels = (np.float32(20) * np.log10(levels[levels > 0].astype(np.float32) / np.float32(32768)))
    row = {"frames": len(table), "voiced_fraction": len(voiced) / len(table),
           "level_db_median": np.median(decibels.astype(np.float64)) if len(decibels) else np.nan}
    for prefix, values in (("f0_", hz), ("f0_st_", st)):
        empty = len(values) == 0
        row[prefix + "mean"] = np.nan if empty else values.mean()
        row[prefix + "median"] = np.nan if empty else np.median(values)
        row[prefix + "sd"] = np.std(values, ddof=1) if len(values) > 1 else np.nan
        for p in (5, 95):
            row[f"{prefix}p{p}"] = np.nan if empty else np.percentile(values, p)
        row[prefix + "min"] = np.nan if empty else values.min()
        row[prefix + "max"] = np.nan if empty else values.max()
    ratio = np.abs(np.log2(table.f0.to_numpy()[1:] / table.f0.to_numpy()[:-1]))
    both = (table.voiced.to_numpy()[1:] == 1) & (table.voiced.to_numpy()[:-1] == 1)
    row["octave_jumps"] = int((both & (np.abs(ratio - 1) <= 0.25)).sum())
    return row


def read_summary(path):
    if path.suffix == ".jsonl":
        return pandas.DataFrame([json.loads(line) for line in path.read_text().splitlines()])
    return pandas.read_csv(path, sep="\t" if path.suffix == ".tsv" else ",", float_precision="round_trip")


@pytest.mark.parametrize("extension", [".csv", ".tsv", ".jsonl"])
def test_summaries_are_the_tables_numbers(tmp_path, corpus, extension):
    summary_path = tmp_path / ("summary" + extension)
    run_batch("--summary", summary_path, "-o", tmp_path / "all.csv", *corpus)
    summary = read_summary(summary_path)
    table = batch_table(corpus)
    assert list(summary.columns) == list(velmarn.SUMMARY_COLUMNS)
    assert list(summary.file) == sorted(corpus, key=lambda p: os.path.normpath(p))
    for _, row in summary.iterrows():
        expected = expected_summary(table[table.file == row.file])
        for name, value in expected.items():
            # The units are single precision, through the C library's log2 and
            # log10, which may differ from numpy's in the last bit.
            close = 1e-6 if "st_" in name or "db" in name else 1e-12
            assert row[name] == pytest.approx(value, rel=close, abs=close, nan_ok=True), (row.file, name)
    assert summary[summary.file.str.endswith("silence.wav")].iloc[0].voiced_fraction == 0


def test_the_modules_summaries_are_the_batchs(tmp_path, corpus):
    summary_path = tmp_path / "summary.csv"
    run_batch("--summary", summary_path, "-o", tmp_path / "all.csv", *corpus)
    batch = pandas.read_csv(summary_path, float_precision="round_trip").set_index("file")
    frames = []
    for path in corpus:
        table = velmarn.analyse_file(path)
        table.insert(0, "file", path)
        frames.append(table)
    ours = velmarn.summarise(pandas.concat(frames, ignore_index=True)).set_index("file")
    pandas.testing.assert_frame_equal(ours.loc[batch.index], batch, check_dtype=False, rtol=1e-12)
    one = velmarn.summarise(velmarn.analyse_file(SAMPLE))
    assert len(one) == 1 and one.frames[0] == batch.loc[SAMPLE].frames


def test_the_modules_summaries_of_a_dask_frame(corpus):
    dask = pytest.importorskip("velmarn.dask")
    table = dask.analyse_files(corpus[:2])
    ours = velmarn.summarise(table).compute().set_index("file").sort_index()
    plain = velmarn.summarise(table.compute()).set_index("file").sort_index()
    pandas.testing.assert_frame_equal(ours, plain, check_dtype=False)


def test_chosen_columns_add_semitones_and_decibels(corpus):
    table = batch_table(corpus[:2])
    run = run_batch("--columns", "time,f0_st,level_db,f0", *corpus[:2])
    chosen = pandas.read_csv(io.StringIO(run.stdout), float_precision="round_trip")
    assert list(chosen.columns) == ["file", "time", "f0_st", "level_db", "f0"]
    assert (chosen.time == table.time).all()
    voiced = table.voiced == 1
    st = np.float32(12) * np.log2(table.f0[voiced].to_numpy(np.float32) / np.float32(100))
    assert np.allclose(chosen.f0_st[voiced].to_numpy(np.float32), st, rtol=1e-6, atol=1e-6)
    assert chosen.f0_st[~voiced].isna().all()
    loud = table.level > 0
    db = np.float32(20) * np.log10(table.level[loud].to_numpy().astype(np.float32) / np.float32(32768))
    assert np.allclose(chosen.level_db[loud].to_numpy(np.float32), db, rtol=1e-6)
    assert chosen.level_db[~loud].isna().all()
    lines = run_batch("-f", "jsonl", "--columns", "frame,level_db", corpus[0]).stdout.splitlines()
    assert json.loads(lines[0]).keys() == {"file", "frame", "level_db"}


def test_the_default_columns_are_unchanged(corpus):
    plain = run_batch(corpus[0]).stdout
    assert plain.splitlines()[0] == "file,frame,time,f0,voiced,level,c_max,k1"
    assert run_batch("--columns", "frame,time,f0,voiced,level,c_max,k1", corpus[0]).stdout == plain


@pytest.mark.parametrize("arguments,message", [
    (["--columns", "time,pitch"], "--columns: unknown column 'pitch'"),
    (["--columns", "f0", "-f", "pitchtier"], "--columns applies to csv, tsv and jsonl tables"),
    (["--summary", "s.txt"], "--summary takes a file ending in .csv, .tsv or .jsonl, not 's.txt'"),
    (["--plot-format", "gif", "--plot", "p/"], "--plot-format takes svg, pdf or png, not 'gif'"),
    (["--plot-units", "mel"], "--plot-units takes hz or st, not 'mel'"),
    (["--plot-row-seconds", "0.5"], "--plot-row-seconds takes 1 to 600 seconds, not '0.5'"),
    (["--report-audio", "move"], "--report-audio takes link or copy, not 'move'"),
    (["-f", "textgrid"], "a TextGrid holds one recording: give -o FOLDER/ for 2 inputs"),
])
def test_refused_options(arguments, message):
    run = subprocess.run([BATCH, *arguments, SAMPLE, SAMPLE.replace("speech.wav", "speech.raw")],
                         capture_output=True, text=True)
    assert run.returncode == 2
    assert message in run.stderr


PRAAT_COUNTS = """form Counts
    sentence File
endform
object = Read from file: file$
name$ = selected$ ()
if startsWith (name$, "TextGrid")
    intervals = Get number of intervals: 1
    points = Get number of points: 2
    writeInfoLine: "TextGrid ", intervals, " ", points
else
    points = Get number of points
    writeInfoLine: "PitchTier ", points
endif
"""


def voicing_runs(voiced):
    return 1 + int((np.diff(voiced) != 0).sum())


def test_praat_reads_the_textgrids_and_pitchtiers(tmp_path, corpus):
    praat = shutil.which("praat")
    if praat is None:
        pytest.skip("praat is not installed (Debian's praat package): the TextGrids and PitchTiers are not read back")
    script = tmp_path / "counts.praat"
    script.write_text(PRAAT_COUNTS)
    inputs = [corpus[0], corpus[1], corpus[2]]
    for format in ("textgrid", "pitchtier"):
        run_batch("-f", format, "-o", str(tmp_path / "out") + "/", *inputs)
    table = batch_table(inputs)
    for path in inputs:
        rows = table[table.file == path]
        stem = str(tmp_path / "out") + os.path.splitext(os.path.normpath(path))[0]
        counts = subprocess.run([praat, "--run", str(script), stem + ".TextGrid"], capture_output=True, text=True)
        assert counts.stdout.split() == ["TextGrid", str(voicing_runs(rows.voiced.to_numpy())),
                                         str(int(rows.voiced.sum()))], counts.stderr
        counts = subprocess.run([praat, "--run", str(script), stem + ".PitchTier"], capture_output=True, text=True)
        assert counts.stdout.split() == ["PitchTier", str(int(rows.voiced.sum()))], counts.stderr


def test_octave_jumps_of_a_table_made_by_hand():
    f0 = np.array([100, 200, 100, np.nan, 150, 75, 80, 230], dtype=np.float32)
    table = pandas.DataFrame({"file": "h.wav", "frame": np.arange(1, 9), "time": np.arange(1, 9) * 0.01, "f0": f0,
                              "voiced": ~np.isnan(f0), "level": np.full(8, 1000, dtype=np.int32)})
    summary = velmarn.summarise(table).iloc[0]
    # 100 -> 200 -> 100 and 150 -> 75; not across the unvoiced frame, not
    # 80 -> 230 (1.52 octaves).
    assert summary.octave_jumps == 3
    assert summary.voiced_fraction == 7 / 8 and summary.duration_s == 0.08
    assert summary.f0_median == 100 and summary.f0_min == 75 and summary.f0_max == 230
