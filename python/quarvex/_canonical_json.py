"""Canonical JSON of settings values: the bytes the terrain pass cache keys
are made from, so equal settings always give equal bytes.

Objects are written with their keys sorted, without blanks, as UTF-8;
tuples are lists, NumPy values and arrays their Python equivalents, and
dataclass instances and enumerations their fields and values, and engine
values that name their own cache identity (overlay layers) that record. Anything that
JSON cannot hold exactly (a non-finite float, a key that is not a string, an
object of another kind) is refused rather than written in some form that
could make two different settings equal.
"""

from __future__ import annotations

import dataclasses
import enum
import json
import math
from typing import Any

__all__ = ["canonical_json_bytes"]


def _plain(value: Any, where: str) -> Any:
    if value is None or isinstance(value, (bool, str)):
        return value
    if isinstance(value, int):
        return int(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError(f"{where} is not a finite number: {value!r}")
        return float(value)
    if isinstance(value, enum.Enum):
        return _plain(value.value, where)
    if dataclasses.is_dataclass(value) and not isinstance(value, type):
        value = {f.name: getattr(value, f.name) for f in dataclasses.fields(value)}
    if isinstance(value, dict):
        out = {}
        for key, item in value.items():
            if not isinstance(key, str):
                raise TypeError(f"{where} has a key that is not a string: {key!r}")
            out[key] = _plain(item, f"{where}.{key}")
        return out
    if isinstance(value, (list, tuple)):
        return [_plain(item, f"{where}[{i}]") for i, item in enumerate(value)]
    # Engine values that name their own identity (overlay layers, keyed by
    # the digest of their texels): written as that record.
    identity = getattr(value, "_cache_identity", None)
    if callable(identity) and type(value).__module__ == "quarvex._quarvex":
        return _plain(identity(), where)
    tolist = getattr(value, "tolist", None)  # NumPy scalars and arrays
    if callable(tolist) and type(value).__module__ == "numpy":
        return _plain(tolist(), where)
    raise TypeError(f"{where} cannot be written as canonical JSON: {type(value).__name__}")


def canonical_json_bytes(value: Any, *, error_context: str) -> bytes:
    """The canonical JSON of `value` as UTF-8 bytes.

    A value that cannot be written raises TypeError or ValueError whose
    message begins with `error_context`.
    """
    try:
        plain = _plain(value, "value")
    except (TypeError, ValueError) as exc:
        raise type(exc)(f"{error_context}: {exc}") from None
    text = json.dumps(plain, sort_keys=True, separators=(",", ":"), ensure_ascii=False, allow_nan=False)
    return text.encode("utf-8")
