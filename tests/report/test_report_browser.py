# The corpus report in a real browser: headless Chromium through selenium,
# the page opened straight from disk as a file:// page.
#
#   VELMARN_BATCH=build/velmarn-batch python3 -m pytest tests/report
#
# Skipped, with the reason, where Chromium, its driver or selenium is
# missing (Debian: chromium chromium-driver python3-selenium).
import json
import os
import shutil
import subprocess
import sys
import urllib.parse
import urllib.request
import wave

import numpy as np
import pytest

BATCH = os.environ.get("VELMARN_BATCH", "velmarn-batch")
SOURCE_DIR = os.environ.get("VELMARN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(SOURCE_DIR, "samples", "speech.wav")

webdriver = pytest.importorskip("selenium.webdriver", reason="python3-selenium is not installed")
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


def write_voice(path, f0, seconds, rate=16000):
    t = np.arange(int(rate * seconds)) / rate
    signal = sum(np.sin(2 * np.pi * k * f0 * t) / k for k in range(1, 8))
    samples = (0.3 * 32767 * signal / np.abs(signal).max()).astype("<i2")
    samples[: rate // 10] = 0
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())
    return path


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    folder = tmp_path_factory.mktemp("report")
    corpus = folder / "corpus"
    (corpus / "low voices").mkdir(parents=True)
    inputs = [write_voice(corpus / "low voices" / "a #1.wav", 110, 2.0), write_voice(corpus / "b.wav", 220, 1.0),
              write_voice(corpus / "Müller.wav", 160, 1.5)]
    raw = corpus / "speech.raw"
    shutil.copy(os.path.join(SOURCE_DIR, "samples", "speech.raw"), raw)
    run = subprocess.run([BATCH, "-q", "--report", folder / "out", "-o", folder / "tables/", corpus],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    run = subprocess.run([BATCH, "-q", "--raw", "10000", "--report", folder / "raw", raw], capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    return {"folder": folder, "inputs": inputs}


@pytest.fixture(scope="module")
def browser():
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if chromium is None or driver_path is None:
        pytest.skip("chromium or chromedriver is not installed (Debian: chromium chromium-driver)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                     "--autoplay-policy=no-user-gesture-required", "--window-size=1400,1000"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = webdriver.ChromeService(executable_path=driver_path) if hasattr(webdriver, "ChromeService") else \
        __import__("selenium.webdriver.chrome.service", fromlist=["Service"]).Service(executable_path=driver_path)
    driver = webdriver.Chrome(service=service, options=options)
    yield driver
    driver.quit()


def open_page(browser, index_html):
    browser.get(index_html.as_uri())
    WebDriverWait(browser, 20).until(lambda d: d.execute_script("return document.readyState") == "complete")


def severe_messages(browser):
    return [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]


def test_the_page_opens_from_disk_with_a_row_per_file(browser, report):
    open_page(browser, report["folder"] / "out" / "index.html")
    rows = browser.find_elements(By.CSS_SELECTOR, "#rows tr")
    assert len(rows) == 3
    files = {row.find_elements(By.TAG_NAME, "td")[0].text for row in rows}
    assert files == {str(p) for p in report["inputs"]}
    assert browser.find_element(By.ID, "summary").get_attribute("aria-rowcount") == "4"
    assert severe_messages(browser) == []


@pytest.fixture(scope="module")
def large_report(report):
    """The real page and script with the inline data of 2,000 recordings:
    the sample's entries over and over, each with its own name and F0."""
    page = (report["folder"] / "out" / "index.html").read_text()
    mark = '<script type="application/json" id="velmarn-data">'
    start = page.index(mark) + len(mark)
    end = page.index("</script>", start)
    entry = json.loads(page[start:end])[0]
    entries = []
    for i in range(2000):
        entries.append(dict(entry, file=f"corpus/take{i:04d}.wav", f0_median=100 + (i * 7919) % 2000 / 10))
    path = report["folder"] / "out" / "large.html"
    path.write_text(page[:start] + "\n" + json.dumps(entries).replace("<", "\\u003c") + "\n" + page[end:])
    return path, entries


DRAWN = """return Array.from(document.querySelectorAll('#rows tr'), function (tr) {
  return [Number(tr.getAttribute('aria-rowindex')), tr.cells[0].textContent, tr.cells[3].textContent]; });"""


def scroll_through(browser):
    """Every row of the table as drawn while its box is scrolled from the top
    to the bottom, a view at a time: [(row index, file, F0 median)]."""
    box = browser.find_element(By.ID, "table-box")
    browser.execute_script("arguments[0].scrollTop = 0", box)
    seen = {}
    while True:
        top = browser.execute_script("return arguments[0].scrollTop", box)
        height = browser.execute_script("return document.querySelector('#rows tr').offsetHeight")
        # Drawn once the rows in view are: the row at the top of the box among them.
        WebDriverWait(browser, 20).until(lambda d: any(
            index - 2 == int(top // height) for index, _, _ in d.execute_script(DRAWN)))
        drawn = browser.execute_script(DRAWN)
        assert len(drawn) < 200  # only the rows near the view are in the document
        seen.update((index, (file, f0)) for index, file, f0 in drawn)
        if not browser.execute_script("const b = arguments[0]; if (b.scrollTop + b.clientHeight >= b.scrollHeight - 1)"
                                      " return false; b.scrollTop += b.clientHeight; return true;", box):
            return [(index, *seen[index]) for index in sorted(seen)]


def test_every_file_of_a_large_report_is_reached_by_scrolling(browser, large_report):
    path, entries = large_report
    open_page(browser, path)
    assert browser.execute_script("return JSON.parse(document.getElementById('velmarn-data').textContent).length") \
        == len(entries)
    assert browser.find_element(By.ID, "summary").get_attribute("aria-rowcount") == str(len(entries) + 1)
    rows = scroll_through(browser)
    assert [index for index, _, _ in rows] == list(range(2, len(entries) + 2))
    assert sorted(file for _, file, _ in rows) == sorted(e["file"] for e in entries)
    browser.find_element(By.CSS_SELECTOR, "th[data-key='f0_median']").click()
    medians = [float(f0) for _, _, f0 in scroll_through(browser)]
    assert medians == sorted(round(e["f0_median"], 1) for e in entries)
    browser.find_element(By.ID, "filter").send_keys("take01")
    assert browser.find_element(By.ID, "summary").get_attribute("aria-rowcount") == str(100 + 1)
    assert sorted(file for _, file, _ in scroll_through(browser)) == \
        [f"corpus/take{i:04d}.wav" for i in range(100, 200)]
    assert severe_messages(browser) == []


def column_texts(browser, column):
    return [row.find_elements(By.TAG_NAME, "td")[column].text
            for row in browser.find_elements(By.CSS_SELECTOR, "#rows tr")]


def test_a_header_click_sorts_by_its_column_both_ways(browser, report):
    open_page(browser, report["folder"] / "out" / "index.html")
    header = browser.find_element(By.CSS_SELECTOR, "th[data-key='f0_median']")
    header.click()
    ascending = [float(text) for text in column_texts(browser, 3)]
    assert ascending == sorted(ascending) and ascending[0] < 130 < ascending[-1]
    assert header.get_attribute("aria-sort") == "ascending"
    header.click()
    assert [float(text) for text in column_texts(browser, 3)] == sorted(ascending, reverse=True)
    browser.find_element(By.ID, "filter").send_keys("müller")
    shown = [row for row in browser.find_elements(By.CSS_SELECTOR, "#rows tr") if row.is_displayed()]
    assert len(shown) == 1 and shown[0].text.startswith(str(report["inputs"][2]))


def file_of_url(url):
    assert url.startswith("file://")
    return urllib.request.url2pathname(urllib.parse.urlparse(url).path)


def test_a_row_opens_its_overview_and_audio_with_a_moving_cursor(browser, report):
    open_page(browser, report["folder"] / "out" / "index.html")
    row = next(r for r in browser.find_elements(By.CSS_SELECTOR, "#rows tr") if "a #1.wav" in r.text)
    row.click()
    image = browser.find_element(By.ID, "overview")
    WebDriverWait(browser, 20).until(lambda d: d.execute_script("return arguments[0].complete && "
                                                                "arguments[0].naturalWidth > 0", image))
    assert os.path.isfile(file_of_url(image.get_attribute("src")))
    audio = browser.find_element(By.ID, "audio")
    source = file_of_url(audio.get_attribute("src"))
    assert os.path.samefile(source, report["inputs"][0])  # a link to the input itself
    WebDriverWait(browser, 20).until(lambda d: d.execute_script("return arguments[0].readyState >= 1", audio))
    cursor = browser.find_element(By.ID, "cursor")
    positions = []
    for time in (0.2, 1.5):
        browser.execute_script("arguments[0].currentTime = arguments[1];", audio, time)
        WebDriverWait(browser, 20).until(
            lambda d: abs(d.execute_script("return arguments[0].currentTime", audio) - time) < 0.05 and
            cursor.value_of_css_property("left") not in positions and cursor.is_displayed())
        positions.append(cursor.value_of_css_property("left"))
    assert float(positions[1].rstrip("px")) > float(positions[0].rstrip("px"))
    assert severe_messages(browser) == []


def test_audio_a_browser_cannot_play_is_copied_as_wav(browser, report):
    open_page(browser, report["folder"] / "raw" / "index.html")
    browser.find_element(By.CSS_SELECTOR, "#rows tr").click()
    audio = browser.find_element(By.ID, "audio")
    source = file_of_url(audio.get_attribute("src"))
    assert source.startswith(str(report["folder"] / "raw")) and source.endswith(".wav")
    with wave.open(source) as w:
        assert w.getframerate() == 10000 and w.getnframes() == os.path.getsize(
            os.path.join(SOURCE_DIR, "samples", "speech.raw")) // 2
    WebDriverWait(browser, 20).until(lambda d: d.execute_script("return arguments[0].duration > 3", audio))
