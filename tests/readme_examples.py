#!/usr/bin/env python3
"""Runs the README's examples as written: every indented code block, the
Python ones (those that begin with "import") by python3 with the build's
package, the others by bash, in a scratch folder that holds a copy of
samples/ and the build folder as build/. The build and test commands
themselves (cmake, ctest) are the build's own and are left out.

    readme_examples.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def code_blocks(text):
    """The indented blocks (four spaces, after a blank line), as lists of lines."""
    blocks, block, previous_blank = [], None, True
    for line in text.splitlines():
        if line.startswith("    ") and (block is not None or previous_blank):
            if block is None:
                block = []
                blocks.append(block)
            block.append(line[4:])
        elif line.strip() or block is None:
            block = None
        previous_blank = not line.strip()
    return [b for b in blocks if any(s.strip() for s in b)]


def shell_line(line):
    """The line without its build and test steps (joined by &&), or ""."""
    steps = [s.strip() for s in line.split("&&")]
    kept = [s for s in steps if not re.match(r"(cmake|ctest)\b", s)]
    return " && ".join(kept)


def main(source_dir, build_dir):
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as readme:
        blocks = code_blocks(readme.read())
    failures, ran = 0, 0
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copytree(os.path.join(source_dir, "samples"), os.path.join(scratch, "samples"))
        os.symlink(os.path.abspath(build_dir), os.path.join(scratch, "build"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["PYTHONPATH"] = os.path.join(os.path.abspath(build_dir), "python")
        for block in blocks:
            python = block[0].startswith("import ")
            if python:
                command = ["/usr/bin/python3", "-c", "\n".join(block)]
            else:
                script = "\n".join(filter(None, (shell_line(line) for line in block)))
                if not script:
                    continue
                command = ["bash", "-e", "-o", "pipefail", "-c", script]
            ran += 1
            run = subprocess.run(command, cwd=scratch, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=120)
            # A Python example prints what it shows.
            if run.returncode != 0 or python and not run.stdout.strip():
                failures += 1
                print(f"FAILED (status {run.returncode}):\n{command[-1]}\n{run.stderr}", file=sys.stderr)
    print(f"README examples: {ran - failures} passed, {failures} failed")
    return 1 if failures or not ran else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
