#!/usr/bin/python3
"""The corpus report of many files in headless Chromium: the time to open the
page (navigation start to the load event, the table built) and to sort a
column on a header click (the click's handler and the layout after it), and
the two together.

    bench/report_sort.py BUILD_DIR [FILES]      (FILES: default 10000)

The page is velmarn-batch's report of the bundled sample, its inline data
repeated FILES times with numbers drawn at random, so the page and its
script are the real ones. Prints the median of 5 runs of each.
"""
import json
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.common.by import By

build = pathlib.Path(sys.argv[1])
files = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
source = pathlib.Path(__file__).resolve().parent.parent
work = pathlib.Path(tempfile.mkdtemp())
subprocess.run([build / "velmarn-batch", "-q", "--report", work / "report", source / "samples" / "speech.wav",
                "-o", "/dev/null"], check=True)
page = (work / "report" / "index.html").read_text()
start = page.index('<script type="application/json" id="velmarn-data">') + len(
    '<script type="application/json" id="velmarn-data">')
end = page.index("</script>", start)
entry = json.loads(page[start:end])[0]
rng = random.Random(1)
entries = []
for i in range(files):
    e = dict(entry)
    e["file"] = f"corpus/speaker{i % 97:02d}/take{i:05d}.wav"
    for key in ("duration_s", "voiced_fraction", "f0_median", "f0_p5", "f0_p95", "f0_st_sd", "level_db_median"):
        e[key] = entry[key] * rng.uniform(0.5, 1.5)
    e["octave_jumps"] = rng.randrange(0, 5)
    entries.append(e)
(work / "report" / "index.html").write_text(page[:start] + "\n" + json.dumps(entries).replace("<", "\\u003c") +
                                            "\n" + page[end:])

options = webdriver.ChromeOptions()
for argument in ("--headless", "--no-sandbox", "--disable-gpu"):
    options.add_argument(argument)
driver = webdriver.Chrome(options=options)
opens, sorts, both = [], [], []
for _ in range(5):
    driver.get((work / "report" / "index.html").as_uri())
    opens.append(driver.execute_script(
        "const t = performance.getEntriesByType('navigation')[0]; return t.loadEventEnd - t.startTime;"))
    assert driver.find_element(By.ID, "summary").get_attribute("aria-rowcount") == str(files + 1)
    sorts.append(driver.execute_script(
        "const th = document.querySelector(\"th[data-key='f0_median']\"); const t0 = performance.now();"
        "th.click(); document.body.offsetHeight; return performance.now() - t0;"))
    both.append(opens[-1] + sorts[-1])
driver.quit()
print(f"{files} files: open {statistics.median(opens):.0f} ms, sort a column {statistics.median(sorts):.0f} ms, "
      f"open and sort {statistics.median(both):.0f} ms "
      f"(medians of 5; opens {[round(x) for x in opens]}, sorts {[round(x) for x in sorts]})")
