"""The attributes TerrainRenderParams reads of a settings object, found by
handing it a stand-in that records every attribute read, at any depth.

Sections (any object of the quarvex.terrain_params classes or a
SimpleNamespace, also inside a list) are handed on as stand-ins too, so the
reads of their members are recorded under dotted paths ("fog.density",
"vt.layers[0].family"). A read the object cannot answer is recorded and
fails as it would have.
"""

import dataclasses
from types import SimpleNamespace

import quarvex as qv


def _is_section(value):
    return isinstance(value, SimpleNamespace) or (dataclasses.is_dataclass(value) and not isinstance(value, type))


class _Reads:
    __slots__ = ("_target", "_path", "_log")

    def __init__(self, target, path, log):
        object.__setattr__(self, "_target", target)
        object.__setattr__(self, "_path", path)
        object.__setattr__(self, "_log", log)

    def __getattr__(self, name):
        path = f"{self._path}.{name}" if self._path else name
        try:
            value = getattr(self._target, name)
        except AttributeError:
            self._log.append((path, False))
            raise
        self._log.append((path, True))
        if _is_section(value):
            return _Reads(value, path, self._log)
        if isinstance(value, list) and value and all(_is_section(item) for item in value):
            return [_Reads(item, f"{path}[{i}]", self._log) for i, item in enumerate(value)]
        return value


def attribute_reads(settings):
    """[(path, found)] of every attribute read while decoding `settings`, in
    reading order; the decoding's own refusal passes."""
    log = []
    qv.TerrainRenderParams(_Reads(settings, "", log))
    return log


def leaf_paths(settings):
    """The paths read that hold values rather than sections, each once, in
    first-read order."""
    reads = attribute_reads(settings)
    found = [path for path, ok in reads if ok]
    sections = {path.rsplit(".", 1)[0] for path in found if "." in path}
    sections |= {path.split("[", 1)[0] for path in found if "[" in path}
    return list(dict.fromkeys(path for path in found if path not in sections))


def get_path(settings, path):
    value = settings
    for part in path.replace("[", ".[").split("."):
        value = value[int(part[1:-1])] if part.startswith("[") else getattr(value, part)
    return value


def set_path(settings, path, value):
    owner_path, _, name = path.rpartition(".")
    owner = get_path(settings, owner_path) if owner_path else settings
    setattr(owner, name, value)
