# The overview pictures from the outside: the SVG parsed (a dot per voiced
# frame, a path and an image per row), a PNG's pixels where a contour of
# known F0 must be, the rows and pages of a long recording, the module's
# picture against the batch's, and the drawing loaded by velmarn-batch only
# for pictures.
import os
import re
import shutil
import struct
import subprocess
import zlib

import numpy as np
import pytest

import velmarn
from conftest import BATCH, SAMPLE, batch_table, run_batch, to_int16, voice, write_wav


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """The bundled speech and a voice of 180 Hz."""
    folder = tmp_path_factory.mktemp("corpus")
    return [SAMPLE, str(write_wav(folder / "voice 180.wav", to_int16(voice(180, 16000, 1.2)), 16000))]


# The overview's layout (src/plot/row_geometry.hpp), in points;
# a PNG has a pixel a point.
PLOT_LEFT, PLOT_WIDTH, TITLE_HEIGHT, WAVE_HEIGHT, GAP, SPECTRUM_HEIGHT = 64, 856, 56, 48, 4, 150
ROW_HEIGHT = WAVE_HEIGHT + GAP + SPECTRUM_HEIGHT + 20 + 18
PNG_SCALE = 1.0
DOT_COLOUR = (214, 32, 32)
DOT_STYLE = "stroke:rgb(83.921569%,12.54902%,12.54902%)"


def read_png(path):
    """The pixels (height, width, 3) of an 8-bit RGB PNG or of a palette PNG
    of 4 or 8 bits, as the overview's pages are written."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, []).append(data[at + 8:at + 8 + length])
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][0][:10])
    assert (colour in (2, 6) and depth == 8) or (colour == 3 and depth in (4, 8))
    channels = {2: 3, 6: 4, 3: 1}[colour]  # bytes a pixel, for the filters (1 for packed pixels)
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    stride = (width * channels * depth + 7) // 8
    image = np.zeros((height, stride), dtype=np.int32)
    previous = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = np.frombuffer(raw, dtype=np.uint8, count=stride, offset=y * (stride + 1) + 1).astype(np.int32)
        if kind == 2:
            line = (line + previous) & 0xff
        elif kind in (1, 3, 4):
            out = line.copy()
            for x in range(stride):
                left = out[x - channels] if x >= channels else 0
                up = previous[x]
                if kind == 1:
                    out[x] = (out[x] + left) & 0xff
                elif kind == 3:
                    out[x] = (out[x] + (left + up) // 2) & 0xff
                else:
                    corner = previous[x - channels] if x >= channels else 0
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    out[x] = (out[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xff
            line = out
        image[y] = line
        previous = line
    if colour != 3:
        return image.reshape(height, width, channels)[:, :, :3]
    if depth == 4:
        image = np.stack([image >> 4, image & 0x0f], axis=2).reshape(height, 2 * stride)[:, :width]
    palette = np.frombuffer(chunks[b"PLTE"][0], dtype=np.uint8).reshape(-1, 3).astype(np.int32)
    assert image.max() < len(palette)
    return palette[image]


def dot_paths(svg):
    from lxml import etree
    tree = etree.parse(str(svg))
    return [p for p in tree.iter("{http://www.w3.org/2000/svg}path") if DOT_STYLE in (p.get("style") or "")], tree


def test_the_svg_overview_has_a_dot_per_voiced_frame(tmp_path, corpus):
    inputs = corpus[:2]
    run_batch("--plot", tmp_path / "plots", "-o", str(tmp_path / "tables") + "/", *inputs)
    table = batch_table(inputs)
    for path in inputs:
        relative = os.path.splitext(os.path.relpath(next((tmp_path / "tables").rglob(
            os.path.splitext(os.path.basename(path))[0] + ".csv")), tmp_path / "tables"))[0]
        svg = tmp_path / "plots" / (relative + ".svg")
        paths, tree = dot_paths(svg)
        assert len(paths) == 1  # one row, one path of dots
        assert paths[0].get("d").count("Z") == int(table[table.file == path].voiced.sum())
        assert len(list(tree.iter("{http://www.w3.org/2000/svg}image"))) == 1


def test_the_png_overview_has_the_contour_where_its_f0_is(tmp_path, corpus):
    run_batch("--plot", tmp_path / "plots", "--plot-format", "png", corpus[1])
    png = next((tmp_path / "plots").rglob("*.png"))
    image = read_png(png)
    low, high = 80 / 1.15, 500 * 1.15

    def found(time, f0):
        x = (PLOT_LEFT + time / 10 * PLOT_WIDTH) * PNG_SCALE
        position = np.log(f0 / low) / np.log(high / low)
        y = (TITLE_HEIGHT + WAVE_HEIGHT + GAP + (1 - position) * SPECTRUM_HEIGHT) * PNG_SCALE
        # Two points each way: about 23 ms and 0.1 octave.
        reach = round(2 * PNG_SCALE)
        patch = image[int(y) - reach:int(y) + reach + 1, int(x) - reach:int(x) + reach + 1]
        return bool((patch == DOT_COLOUR).all(axis=2).any())

    for time in (0.4, 0.7, 1.0):
        assert found(time, 180), time
        assert not found(time, 360) and not found(time, 90), time
    assert not found(0.05, 180)  # the silent lead-in


def sine_voice(f0, rate, seconds):
    t = np.arange(int(rate * seconds)) / rate
    signal = sum(np.sin(2 * np.pi * k * f0 * t) / k for k in range(1, 8))
    return to_int16(0.3 * signal / np.abs(signal).max())


def test_a_long_recording_takes_rows_and_pages(tmp_path):
    path = write_wav(tmp_path / "long.wav", sine_voice(150, 8000, 600), 8000)
    run_batch("--plot", tmp_path / "svg", path)
    svg = next((tmp_path / "svg").rglob("*.svg"))
    paths, tree = dot_paths(svg)
    assert len(list(tree.iter("{http://www.w3.org/2000/svg}image"))) == 60
    assert len(paths) == 60
    assert svg.stat().st_size < 5_000_000
    run_batch("--plot", tmp_path / "pdf", "--plot-format", "pdf", path)
    pdf = next((tmp_path / "pdf").rglob("*.pdf")).read_bytes()
    assert pdf.count(b"/Type /Page\n") + pdf.count(b"/Type /Page ") + pdf.count(b"/Type /Page/") >= 10
    run_batch("--plot", tmp_path / "png", "--plot-format", "png", "--plot-row-seconds", "20", path)
    pages = sorted(p.name for p in (tmp_path / "png").rglob("*.png"))
    assert pages == ["long-p2.png", "long-p3.png", "long-p4.png", "long-p5.png", "long.png"]


def test_the_modules_picture_is_the_batchs(tmp_path):
    run_batch("--plot", tmp_path / "plots", SAMPLE)
    batch = next((tmp_path / "plots").rglob("*.svg")).read_bytes()
    velmarn.plot(SAMPLE, tmp_path / "ours.svg")
    assert (tmp_path / "ours.svg").read_bytes() == batch
    velmarn.plot(SAMPLE, tmp_path / "ours.png", units="st")
    assert read_png(tmp_path / "ours.png").shape[1] == 1000
    with pytest.raises(OSError):
        velmarn.plot(tmp_path / "missing.wav", tmp_path / "x.svg")


def test_titles_draw_any_utf8_name(tmp_path):
    samples = to_int16(voice(150, 16000, 0.5))
    folder = tmp_path / "in"
    folder.mkdir()
    for name in ("Müller.wav", "Muller.wav"):
        write_wav(folder / name, samples, 16000)
    run_batch("--plot", tmp_path / "plots", "--plot-format", "png", folder / "Müller.wav", folder / "Muller.wav")
    umlaut, plain = (read_png(next((tmp_path / "plots").rglob(name))) for name in ("Müller.png", "Muller.png"))
    title = slice(0, int(TITLE_HEIGHT * PNG_SCALE))
    columns = np.nonzero((umlaut[title] != plain[title]).any(axis=(0, 2)))[0]
    # Only the one letter differs, and it takes the width of a "u": the rest
    # of the title stands where it stood, as it would not after a box for a
    # missing glyph.
    assert 0 < columns.max() - columns.min() < 14
    # A name that is not UTF-8 is drawn too (its stray byte as U+FFFD).
    bad = os.fsdecode(b"bad\xff.wav")
    write_wav(folder / bad, samples, 16000)
    run_batch("--plot", tmp_path / "bad", "-o", "/dev/null", folder / bad)
    assert len(list((tmp_path / "bad").rglob("*.svg"))) == 1


def loaded_files(*arguments):
    """The shared objects velmarn-batch loads for the arguments, by the
    dynamic loader's own account (LD_DEBUG=files)."""
    run = subprocess.run([BATCH, "-q", *map(str, arguments)], capture_output=True, text=True,
                         env=dict(os.environ, LD_DEBUG="files"))
    assert run.returncode == 0, run.stderr
    return re.findall(r"file=(\S+)", run.stderr)


def test_the_drawing_is_loaded_only_for_pictures(tmp_path):
    tables = loaded_files("-o", tmp_path / "tables/", SAMPLE)
    assert tables and not [name for name in tables if re.search("cairo|fftw|png|velmarn-pictures", name)]
    pictures = loaded_files("--plot", tmp_path / "plots", "--plot-format", "png", "-o", tmp_path / "tables/", SAMPLE)
    module = os.path.join(os.path.dirname(os.path.realpath(BATCH)), "velmarn-pictures.so")
    assert module in pictures
    assert [name for name in pictures if "cairo" in name] and [name for name in pictures if "fftw" in name]
    assert (tmp_path / "plots" / "speech.png").exists()


def test_without_its_module_a_picture_is_a_fault_of_its_input(tmp_path):
    # A copy of the program in a folder of its own: no module beside it, and
    # none in ../lib/velmarn. What the environment says is not looked at.
    alone = tmp_path / "bin" / "velmarn-batch"
    alone.parent.mkdir()
    shutil.copy(os.path.realpath(BATCH), alone)
    module_folder = os.path.dirname(os.path.realpath(BATCH))
    run = subprocess.run([str(alone), "-q", "--plot", tmp_path / "plots", "-o", tmp_path / "tables/", SAMPLE],
                         capture_output=True, text=True,
                         env=dict(os.environ, LD_LIBRARY_PATH=module_folder, VELMARN_PICTURES=module_folder))
    assert run.returncode == 1
    assert "cannot load the picture drawing: no velmarn-pictures.so in " + str(alone.parent) in run.stderr
    assert run.stderr.count("\n") == 1
    assert not (tmp_path / "plots").exists() or not list((tmp_path / "plots").rglob("*.svg"))
