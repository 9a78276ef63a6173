#!/usr/bin/env bash
# Remakes the pictures of the README's quick start from a Release build:
#   docs/pictures/make.sh [BUILD_DIR]
# overview.png: the bundled sample's overview SVG, rendered by rsvg-convert;
# report.png: a report of the sample and three variants of it (made by sox),
# in headless Chromium with one file's overview open, taken by selenium.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir corpus
cp "$source_dir/samples/speech.wav" corpus/speech.wav
sox corpus/speech.wav corpus/speech-higher.wav pitch 700
sox -m corpus/speech.wav "|sox corpus/speech.wav -p synth whitenoise vol 0.05" corpus/speech-noisy.wav
sox corpus/speech.wav corpus/speech-slower.wav tempo 0.8
"$build/velmarn-batch" -q --plot-row-seconds 4 --plot plots corpus/speech.wav -o /dev/null
rsvg-convert --width 1000 plots/speech.svg -o "$here/overview.png"
"$build/velmarn-batch" -q --plot-row-seconds 4 --report report corpus -o /dev/null
/usr/bin/python3 - "$work/report/index.html" "$here/report.png" <<'PYTHON'
import pathlib, sys
from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait
options = webdriver.ChromeOptions()
for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--window-size=1400,900", "--hide-scrollbars"):
    options.add_argument(argument)
driver = webdriver.Chrome(options=options)
driver.get(pathlib.Path(sys.argv[1]).as_uri())
driver.find_element(By.CSS_SELECTOR, "th[data-key='f0_median']").click()
row = next(r for r in driver.find_elements(By.CSS_SELECTOR, "#summary tbody tr") if "speech.wav" in r.text)
row.click()
image = driver.find_element(By.ID, "overview")
WebDriverWait(driver, 20).until(lambda d: d.execute_script("return arguments[0].complete", image))
audio = driver.find_element(By.ID, "audio")
WebDriverWait(driver, 20).until(lambda d: d.execute_script("return arguments[0].readyState >= 1", audio))
driver.execute_script("arguments[0].currentTime = 1.9;", audio)
WebDriverWait(driver, 20).until(lambda d: d.find_element(By.ID, "cursor").is_displayed())
driver.save_screenshot(sys.argv[2])
driver.quit()
PYTHON
