// The version of the programs and of the Python package: velmarn --version,
// velmarn-batch --version and velmarn.__version__ all print this one text
// (and setup.py reads it for the package's metadata). The banner drawn on
// the classic pages is the classic program's own text and does not follow it.
#pragma once

inline constexpr char velmarn_version[] = "1.0";
