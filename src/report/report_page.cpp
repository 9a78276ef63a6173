// The report's page: its style and script are its own, written here whole.
#include "report/corpus_report.hpp"

namespace {

// The page up to the data. It stops just inside the application/json script element, so the JSON
// must follow directly and page_tail must close that element. The browser does not run a script of
// that type; the script in page_tail reads its text. Each data-key must be a member name that
// append_entry writes, and the nine headers, the column group and the spacers' colspan must agree
// with the script's keys. Rows are held at 22px (21px of line and 1px of border, counted in by
// border-box), since the script works out scroll positions from one height for all rows.
const char page_head[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>@TITLE@</title>
<style>
body { font-family: "DejaVu Sans", sans-serif; margin: 1.5em; color: #111; }
h1 { font-size: 1.3em; margin: 0 0 0.3em 0; }
#filter { width: 24em; margin: 0.5em 0; padding: 0.2em; }
#table-box { max-height: 70vh; overflow-y: auto; display: inline-block; border: 1px solid #ddd; }
table { border-collapse: collapse; font-size: 0.85em; table-layout: fixed; width: 92em; }
col.file { width: 28em; }
th, td { padding: 0 0.6em; text-align: right; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
th:first-child, td:first-child { text-align: left; }
th { cursor: pointer; background: #f2f2f2; position: sticky; top: 0; user-select: none; z-index: 1;
     white-space: normal; padding: 0.3em 0.6em; }
th[aria-sort="ascending"]::after { content: " \25B2"; }
th[aria-sort="descending"]::after { content: " \25BC"; }
#rows tr { height: 22px; }
#rows td { height: 22px; line-height: 21px; border-bottom: 1px solid #ddd; box-sizing: border-box; }
.spacer td { padding: 0; border: 0; height: 0; }
#rows tr { cursor: pointer; }
#rows tr:hover { background: #eef4ff; }
#rows tr.open { background: #dde8ff; }
td.warn { color: #b00; font-weight: bold; }
#viewer { margin-top: 1em; display: none; }
#viewer.shown { display: block; }
#picture { position: relative; max-width: 1000px; }
#overview { width: 100%; display: block; border: 1px solid #ccc; }
#cursor { position: absolute; width: 2px; background: rgba(0, 90, 255, 0.8); display: none; pointer-events: none; }
#audio { width: 100%; max-width: 1000px; margin: 0.4em 0; }
.lists { font-size: 0.85em; color: #444; }
</style>
</head>
<body>
<h1>@TITLE@</h1>
<p class="lists" id="counts"></p>
<input id="filter" type="search" placeholder="Filter by file name">
<div id="viewer"><h2 id="viewed"></h2><audio id="audio" controls preload="metadata"></audio>
<div id="picture"><img id="overview" alt="overview"><div id="cursor"></div></div></div>
<div id="table-box"><table id="summary"><colgroup><col class="file"><col span="8"></colgroup><thead><tr>
<th data-key="file">file</th><th data-key="duration_s">duration (s)</th>
<th data-key="voiced_fraction">voiced</th><th data-key="f0_median">F0 median (Hz)</th>
<th data-key="f0_p5">F0 p5</th><th data-key="f0_p95">F0 p95</th><th data-key="f0_st_sd">F0 sd (st)</th>
<th data-key="level_db_median">level (dB)</th><th data-key="octave_jumps">octave jumps</th>
</tr></thead><tbody class="spacer" id="above"><tr><td colspan="9"></td></tr></tbody><tbody id="rows"></tbody>
<tbody class="spacer" id="below"><tr><td colspan="9"></td></tr></tbody></table></div>
<script type="application/json" id="velmarn-data">
)html";

// Closes the data element, then runs the page. order holds indices of data, shown those that pass
// the filter, and draw puts only a window of shown in the table. With 1000 rows of 22px, scrolled
// to 2200px in a 660px box, first is 100 - 20 = 80 and last 130 + 20 = 150; the spacers take
// 1760px and 18700px, so the total stays 22000px. The cursor is worked out in the picture's units,
// then as percentages to fit any displayed size: at 12.5 s with 5 s rows, r is 2 and the cursor
// stands halfway along the third row.
const char page_tail[] = R"html(
</script>
<script>
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("velmarn-data").textContent);
  const keys = ["file", "duration_s", "voiced_fraction", "f0_median", "f0_p5", "f0_p95", "f0_st_sd",
                "level_db_median", "octave_jumps"];
  const digits = {duration_s: 2, voiced_fraction: 3, f0_median: 1, f0_p5: 1, f0_p95: 1, f0_st_sd: 2,
                  level_db_median: 1, octave_jumps: 0};
  // Only the rows in view (and a few around them) are in the document,
  // between two spacers that stand for the rest: a corpus of any size opens
  // and sorts at once. Every row has the same height.
  const table = document.getElementById("summary");
  const box = document.getElementById("table-box");
  const body = document.getElementById("rows");
  const above = document.querySelector("#above td"), below = document.querySelector("#below td");
  const made = new Array(data.length);  // each recording's row, made when first shown
  let order = [];   // the indices of data, sorted
  let shown = [];   // those of order that pass the filter
  let filterText = "";
  let current = null;
  let rowHeight = 22;
  let drawn = [-1, -1];
  function row(index) {
    if (made[index]) return made[index];
    const tr = document.createElement("tr");
    tr.dataset.index = index;
    const entry = data[index];
    keys.forEach(function (key) {
      const td = document.createElement("td");
      const value = entry[key];
      td.textContent = key === "file" ? value : value === null ? "" : value.toFixed(digits[key]);
      if (key === "file") td.title = value;
      if (key === "octave_jumps" && value > 0) td.className = "warn";
      tr.appendChild(td);
    });
    made[index] = tr;
    return tr;
  }
  const margin = 20;
  function draw(again) {
    const first = Math.max(0, Math.floor(box.scrollTop / rowHeight) - margin);
    const last = Math.min(shown.length, Math.ceil((box.scrollTop + box.clientHeight) / rowHeight) + margin);
    if (!again && first === drawn[0] && last === drawn[1]) return;
    drawn = [first, last];
    const fragment = document.createDocumentFragment();
    for (let at = first; at < last; ++at) {
      const tr = row(shown[at]);
      tr.setAttribute("aria-rowindex", at + 2);
      tr.classList.toggle("open", shown[at] === current);
      fragment.appendChild(tr);
    }
    body.replaceChildren(fragment);
    above.style.height = (first * rowHeight) + "px";
    below.style.height = ((shown.length - last) * rowHeight) + "px";
  }
  function refilter() {
    shown = filterText === "" ? order : order.filter(function (index) {
      return data[index].file.toLowerCase().indexOf(filterText) >= 0;
    });
    table.setAttribute("aria-rowcount", shown.length + 1);
    box.scrollTop = 0;
    draw(true);
  }
  function compare(key, direction) {
    return function (a, b) {
      const x = data[a][key], y = data[b][key];
      if (x === y) return a - b;
      if (x === null) return 1;
      if (y === null) return -1;
      if (key === "file") return direction * (x < y ? -1 : 1);
      return direction * (x - y);
    };
  }
  // First the recordings that most need a look: octave jumps, then little voicing.
  order = data.map(function (entry, index) { return index; }).sort(function (a, b) {
    const x = data[a], y = data[b];
    return (y.octave_jumps - x.octave_jumps) || ((x.voiced_fraction || 0) - (y.voiced_fraction || 0)) || (a - b);
  });
  refilter();
  if (body.firstChild) rowHeight = body.firstChild.getBoundingClientRect().height || rowHeight;
  draw(true);
  box.addEventListener("scroll", function () { draw(false); });
  window.addEventListener("resize", function () { draw(false); });
  document.getElementById("counts").textContent = data.length + " recordings; first those with the most " +
    "octave jumps, then the least voiced. Click a header to sort, a row to see its overview.";
  document.querySelectorAll("#summary th").forEach(function (th) {
    th.addEventListener("click", function () {
      const direction = th.getAttribute("aria-sort") === "ascending" ? -1 : 1;
      document.querySelectorAll("#summary th").forEach(function (other) { other.removeAttribute("aria-sort"); });
      th.setAttribute("aria-sort", direction === 1 ? "ascending" : "descending");
      order = order.slice().sort(compare(th.dataset.key, direction));
      refilter();
    });
  });
  document.getElementById("filter").addEventListener("input", function (event) {
    filterText = event.target.value.toLowerCase();
    refilter();
  });
  body.addEventListener("click", function (event) {
    const tr = event.target.closest("tr");
    if (tr && tr.dataset.index !== undefined) open(Number(tr.dataset.index));
  });
  const audio = document.getElementById("audio");
  const cursor = document.getElementById("cursor");
  function place() {
    if (current === null) return;
    const l = data[current].layout;  // width, height, left, plot width, first top, row height, rows height, s
    const time = audio.currentTime || 0;
    const r = Math.floor(time / l[7]);
    const x = l[2] + (time - r * l[7]) / l[7] * l[3];
    cursor.style.left = (100 * x / l[0]) + "%";
    cursor.style.top = (100 * (l[4] + r * l[5]) / l[1]) + "%";
    cursor.style.height = (100 * l[6] / l[1]) + "%";
    cursor.style.display = "block";
  }
  function follow() {
    place();
    if (!audio.paused) window.requestAnimationFrame(follow);
  }
  audio.addEventListener("timeupdate", place);
  audio.addEventListener("seeked", place);
  audio.addEventListener("play", follow);
  // A relative path as a link: each part encoded ("#", "?", "%" and spaces).
  function link(path) { return path.split("/").map(encodeURIComponent).join("/"); }
  function open(index) {
    current = index;
    draw(true);
    document.getElementById("viewed").textContent = data[index].file;
    document.getElementById("overview").src = link(data[index].overview);
    audio.src = link(data[index].audio);
    document.getElementById("viewer").className = "shown";
    document.getElementById("viewer").scrollIntoView({block: "start"});
    place();
  }
})();
</script>
</body>
</html>
)html";

// Escapes text for use between tags. It goes over the input once and builds a new string, so the
// ampersand of an entity just written is not escaped again: R&D grows from 3 characters to 7.
// Quotes stay as they are, which suits the title and heading elements where the result goes but
// would not do inside a quoted attribute value.
std::string html_text(const std::string& text) {
    std::string out;
    // Single bytes are compared. In UTF-8 the bytes of a character beyond ASCII are all 0x80 or
    // above, so none can equal one of the three marks and such characters pass through whole.
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// Takes the text by value, so the replacing works on a copy and the page_head constant stays as it
// is. The mark stands twice in page_head, in the title element and in the heading, and both get
// the same escaped title. A text without the mark comes back unchanged.
std::string with_title(std::string text, const std::string& title) {
    const std::string mark = "@TITLE@";
    // Each turn searches from the start again and swaps the seven characters of the mark for the
    // escaped title, whatever its length. at is set in the condition itself, so replace runs only
    // with a position that was found.
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), html_text(title));
    return text;
}

}  // namespace

// Joins the three parts of the page in the one order that works: head, data, tail. With no entries
// the data is still an empty array, which the script can parse; the table then has no rows, and
// rowHeight stays at its preset 22 as there is no first row to measure.
std::string corpus_report_page(const std::vector<report_entry>& entries, const std::string& title) {
    // Only the head goes through with_title. The data is added afterwards, so a recording whose
    // file name holds the mark's text keeps it, and the search does not run over a large corpus.
    return with_title(page_head, title) + report_data_json(entries) + page_tail;
}
