"""Where each recording's table goes in a folder of tables.

One rule, in one function, for every writer of the package: each path's
name below the root folder (by default the deepest folder that holds all
the paths), its extension dropped, so the folder of tables mirrors the tree
of recordings below the root. Recordings whose names would collide (a.wav
and a.flac) keep their extension, and a number is added ("-2", "-3", ...)
if even that collides, as velmarn-batch names them.
"""

import os

__all__ = ["table_names", "common_root"]


def common_root(paths):
    """The deepest folder that holds every path (absolute paths)."""
    return os.path.commonpath([os.path.dirname(p) for p in paths])


def _below(path, root):
    name = os.path.relpath(path, root)
    if name == os.curdir or name.split(os.sep)[0] == os.pardir:
        raise ValueError(f"{path} is not below the root {root}")
    return name.replace(os.sep, "/")


def _without_extension(name):
    folder, _, base = name.rpartition("/")
    stem, dot, _ = base.rpartition(".")
    if not dot or not stem:
        return name
    return f"{folder}/{stem}" if folder else stem


def table_names(paths, root=None):
    """The relative table name (without the table's extension) of each path,
    in the order given. paths: absolute, normal paths, each once; root: the
    folder mirrored (None: common_root(paths)). ValueError for a path not
    below root."""
    paths = list(paths)
    if not paths:
        return []
    root = os.path.abspath(root) if root is not None else common_root(paths)
    full = [_below(p, root) for p in paths]
    plain = [_without_extension(n) for n in full]
    uses = {}
    for name in plain:
        uses[name] = uses.get(name, 0) + 1
    taken, names = set(), []
    for name, whole in zip(plain, full):
        if uses[name] > 1:
            name = whole
        unique, n = name, 2
        while unique in taken:
            unique, n = f"{name}-{n}", n + 1
        taken.add(unique)
        names.append(unique)
    return names
