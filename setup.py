# The extension module velmarn._velmarn is built by the project's CMake build
# (target velmarn_python), with the compiler flags of every other target, and
# copied where setuptools expects it. Nothing is fetched: CMake, a C++20
# compiler, pybind11 and the libraries of the build must be installed.
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    """The one version of the programs and the package (src/base/version.hpp)."""
    with open(os.path.join(ROOT, "src", "base", "version.hpp"), encoding="utf-8") as header:
        return re.search(r'velmarn_version\[\] = "([^"]+)"', header.read()).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [
            "cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
            "-DVELMARN_PYTHON=ON", "-DVELMARN_TESTS=OFF", "-DVELMARN_BENCHMARKS=OFF", "-DVELMARN_WINDOW=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(6, os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", build_dir, "--target", "velmarn_python", "-j", jobs], check=True)
        built = os.path.join(build_dir, "python", "velmarn", os.path.basename(self.get_ext_filename(ext.name)))
        if not os.path.exists(built):
            raise RuntimeError(f"CMake built no {built} (is pybind11 installed for {sys.executable}?)")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


# Built apart from the build/ folder of the README's CMake commands.
setup(version=version(), ext_modules=[CMakeExtension("velmarn._velmarn")], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": "build-pip"}})
