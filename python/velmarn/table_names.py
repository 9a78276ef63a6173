"""Where each recording's table goes in a folder of tables: velmarn-batch's
rule for recordings named themselves, from the recording library.

Each path's name below the root folder (by default the deepest folder that
holds all the paths), its extension dropped, so the folder of tables mirrors
the tree of recordings below the root; recordings whose names would then
collide (a.wav and a.flac) keep their extension, and two that still share a
name are refused. velmarn-batch names the tables of files given as arguments
so, and --relative-to is root.
"""

import os

from . import _velmarn

__all__ = ["table_names"]


def table_names(paths, root=None):
    """The relative table name (without the table's extension, "/" between
    folders) of each path, in the order given; relative paths and root are
    taken in the current folder. ValueError for a path not below root, or
    two paths of one name."""
    paths = [os.fsdecode(p) for p in paths]
    base = "" if root is None else os.fsdecode(root)
    return _velmarn.table_names(paths, base, os.getcwd())
