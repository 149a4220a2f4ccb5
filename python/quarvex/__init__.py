"""quarvex: a GPU rendering and geospatial engine.

The engine itself is the native module ``_quarvex``; this package re-exports
its public names and holds the small pieces written in Python.
"""

import sys as _sys

_package_doc = __doc__

import _quarvex
from _quarvex import *  # noqa: F401,F403  (names listed in _quarvex.__all__)

# The native classes report "quarvex._quarvex" as their module; make that
# name importable too, as the same module object.
_sys.modules.setdefault("quarvex._quarvex", _quarvex)

__doc__ = _package_doc  # the star import brought the native module's own
__version__ = _quarvex.__version__
__all__ = [name for name in _quarvex.__all__ if name not in ("__doc__", "__version__")]

# The engine calls into these at every certified render. Imported here, with
# the package, so that no render has to import them: a render that imports
# waits on Python's import lock whenever another thread's import is unfinished.
from . import _degradation, certificate, diagnostics  # noqa: E402,F401
