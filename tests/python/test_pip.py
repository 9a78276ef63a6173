# The package as users install it: pip from the source tree, offline, into a
# fresh virtual environment (Debian's pip and setuptools, nothing fetched);
# and cmake --install from the build tree.
import os
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

BINARY_DIR = os.environ.get("VELMARN_BINARY_DIR")

CHECK = (
    "import numpy, velmarn, sys, os, importlib.metadata;"
    "t = velmarn.analyse((numpy.arange(16000) % 128 == 0).astype(numpy.int16) * 20000, 16000);"
    "print(velmarn.__file__); print(len(t), t.voiced.sum());"
    "print(os.path.exists(os.path.join(os.path.dirname(velmarn.__file__), '__init__.pyi')));"
    "print(velmarn.__version__)"
)


def clean_environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_"))}
    env["PIP_NO_INDEX"] = "1"
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    env["PIP_NO_CACHE_DIR"] = "1"
    return env


def copy_sources(destination):
    """The files the package's build reads, without build trees or git."""
    for name in ("CMakeLists.txt", "pyproject.toml", "setup.py"):
        shutil.copy(os.path.join(SOURCE_DIR, name), destination / name)
    for folder in ("src", "python"):
        shutil.copytree(os.path.join(SOURCE_DIR, folder), destination / folder,
                        ignore=shutil.ignore_patterns("__pycache__"))


def test_pip_install_offline_into_a_virtual_environment(tmp_path):
    source = tmp_path / "source"
    source.mkdir()
    copy_sources(source)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    env = clean_environment()
    install = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "-q", "."],
                             cwd=source, env=env, capture_output=True, text=True)
    assert install.returncode == 0, install.stdout + install.stderr
    check = subprocess.run([python, "-c", CHECK], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert check.returncode == 0, check.stderr
    where, counts, stub, version = check.stdout.splitlines()
    assert where.startswith(str(venv))
    assert counts.split()[0] == "99" and int(counts.split()[1]) > 80
    assert stub == "True"
    # The package's metadata carries the programs' version.
    metadata = subprocess.run([python, "-c", "import importlib.metadata as m; print(m.version('velmarn'))"],
                              cwd=tmp_path, env=env, capture_output=True, text=True)
    assert metadata.stdout.strip() == version


@pytest.mark.skipif(not BINARY_DIR, reason="needs the build tree (VELMARN_BINARY_DIR)")
def test_cmake_install_puts_the_package_on_the_python_path(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", str(prefix)], check=True, capture_output=True)
    site = prefix / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / "dist-packages"
    for name in ("__init__.py", "__init__.pyi", "dask.py"):
        assert (site / "velmarn" / name).exists(), name
    env = clean_environment()
    env["PYTHONPATH"] = str(site)
    check = subprocess.run([sys.executable, "-c", CHECK], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert check.returncode == 0, check.stderr
    assert check.stdout.startswith(str(site))


@pytest.mark.skipif(not BINARY_DIR, reason="needs the build tree (VELMARN_BINARY_DIR)")
def test_cmake_install_into_a_virtual_environment_installs_everything(tmp_path):
    # A venv as the prefix: its python3 finds the package with no PYTHONPATH,
    # and the programs, manual pages and documents are in their places.
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True)
    subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", str(venv)], check=True, capture_output=True)
    env = clean_environment()
    check = subprocess.run([str(venv / "bin" / "python3"), "-c", CHECK], cwd=tmp_path, env=env, capture_output=True,
                           text=True)
    assert check.returncode == 0, check.stderr
    where, _, _, version = check.stdout.splitlines()
    assert where.startswith(str(venv / "lib"))
    for program in ("velmarn", "velmarn-batch"):
        shown = subprocess.run([str(venv / "bin" / program), "--version"], env=env, capture_output=True, text=True)
        assert shown.returncode == 0, shown.stderr
        assert shown.stdout.split()[-1] == version
    sample = os.path.join(SOURCE_DIR, "samples", "speech.wav")
    table = subprocess.run([str(venv / "bin" / "velmarn-batch"), "-q", sample], env=env, capture_output=True,
                           text=True)
    assert table.returncode == 0 and len(table.stdout.splitlines()) > 300
    # The installed program finds its picture module where it was installed.
    plotted = subprocess.run([str(venv / "bin" / "velmarn-batch"), "-q", "--plot", str(tmp_path / "plots"),
                              "-o", "/dev/null", sample], env=env, capture_output=True, text=True)
    assert plotted.returncode == 0, plotted.stderr
    assert (tmp_path / "plots" / "speech.svg").exists()
    for page in ("velmarn.1", "velmarn-batch.1"):
        assert (venv / "share" / "man" / "man1" / page).exists(), page
    for document in ("README.md", "CHANGES.md", "docs/velmarn-batch.md", "docs/python.md"):
        assert (venv / "share" / "doc" / "velmarn" / document).exists(), document
