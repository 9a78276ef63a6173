#!/usr/bin/env python3
"""Fails when a file under src/ or python/src includes a file of a higher
layer, or when two files include each other (directly or round a longer
loop). A header and its source file are one unit here: a.cpp including b.hpp
while b.hpp includes a.hpp is a loop of a and b. Usage: include_layers.py SOURCE_DIR, or --self-test to see it find
the faults of small trees made for the purpose."""

import contextlib
import io
import os
import re
import sys
import tempfile

# Each folder and the folders it may include from (itself always).
LAYERS = {
    "base": set(),
    "condition": {"base"},
    "analysis": {"base", "condition"},
    "listing": {"base", "condition", "analysis"},
    "display": {"base", "condition"},
    "run": {"base", "condition", "analysis", "listing", "display"},
    "recording": {"base", "condition", "analysis", "listing"},
    "plot": {"base", "condition", "analysis", "listing", "recording"},
    "report": {"base", "condition", "analysis", "listing", "recording", "plot"},
    "batch": {"base", "condition", "analysis", "listing", "display", "recording", "plot", "report"},
    "python": {"base", "condition", "analysis", "listing", "recording", "plot"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources(root):
    for top, folder_of in (("src", None), ("python/src", "python")):
        base = os.path.join(root, top)
        for directory, _, names in os.walk(base):
            for name in sorted(names):
                if name.endswith((".cpp", ".hpp", ".h")):
                    path = os.path.join(directory, name)
                    relative = os.path.relpath(path, base)
                    folder = folder_of or relative.split(os.sep)[0]
                    key = relative if folder_of is None else "python/" + relative
                    yield key, folder, path


def main(root):
    graph, faults = {}, []
    for key, folder, path in sources(root):
        with open(path, encoding="utf-8") as source:
            included = INCLUDE.findall(source.read())
        graph[key] = included
        if folder not in LAYERS:
            faults.append(f"{key}: folder {folder} is in no layer")
            continue
        for target in included:
            target_folder = target.split("/")[0]
            if target_folder != folder and target_folder not in LAYERS[folder]:
                faults.append(f"{key} includes {target}: {folder} may not use {target_folder}")
    # Loops, by a depth-first search over the units (folder/name without
    # the extension) of the files that exist.
    def unit(path):
        return os.path.splitext(path)[0]

    units = {}
    for node, included in graph.items():
        targets = units.setdefault(unit(node), set())
        targets.update(unit(t) for t in included if t in graph and unit(t) != unit(node))
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for target in sorted(units.get(node, ())):
            if state.get(target) == "open":
                loop = trail[trail.index(target):] + [target]
                faults.append("include loop: " + " -> ".join(loop))
            elif target not in state:
                visit(target, trail + [target])
        state[node] = "done"

    for node in sorted(units):
        if node not in state:
            visit(node, [node])
    edges = sum(len(v) for v in graph.values())
    for fault in faults:
        print(fault)
    print(f"{len(graph)} files, {edges} includes of project files checked: "
          f"{'no fault' if not faults else str(len(faults)) + ' faults'}")
    return 1 if faults else 0


def self_test():
    """Each tree's files (path: included files) and whether it must pass."""
    trees = [
        ("clean", {"src/base/a.hpp": [], "src/recording/r.hpp": ["base/a.hpp", "listing/l.hpp"],
                   "src/listing/l.hpp": ["analysis/x.hpp"], "src/analysis/x.hpp": [],
                   "python/src/module.cpp": ["recording/r.hpp"]}, True),
        ("against the grain", {"src/analysis/x.hpp": ["recording/r.hpp"], "src/recording/r.hpp": []}, False),
        ("the module on the tool", {"python/src/module.cpp": ["batch/b.hpp"], "src/batch/b.hpp": []}, False),
        ("the pictures on the report", {"src/plot/p.hpp": ["report/r.hpp"], "src/report/r.hpp": []}, False),
        ("a pair in one folder", {"src/batch/a.hpp": ["batch/b.hpp"], "src/batch/b.hpp": ["batch/a.hpp"]}, False),
        ("a pair through a source file", {"src/batch/a.hpp": [], "src/batch/a.cpp": ["batch/a.hpp", "batch/b.hpp"],
                                          "src/batch/b.hpp": ["batch/a.hpp"]}, False),
        ("a loop of three", {"src/recording/a.hpp": ["recording/b.hpp"], "src/recording/b.hpp": ["recording/c.hpp"],
                             "src/recording/c.hpp": ["recording/a.hpp"]}, False),
        ("a folder of no layer", {"src/extra/e.hpp": []}, False),
    ]
    failures = 0
    for name, files, passes in trees:
        with tempfile.TemporaryDirectory() as root:
            for path, included in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write("".join(f'#include "{target}"\n' for target in included))
            with contextlib.redirect_stdout(io.StringIO()) as said:
                status = main(root)
            if (status == 0) != passes:
                failures += 1
                print(f"{name}: {'refused' if status else 'passed'}, which it must not\n{said.getvalue()}")
    print(f"{len(trees) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
