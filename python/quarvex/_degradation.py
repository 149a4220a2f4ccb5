"""Capture boundaries reported by the native render capture.

The native module calls these three functions, without arguments, when the
outermost render capture of a thread begins, finishes or is abandoned. The
package keeps only whether a capture is open, so Python code that records
its own fallbacks can tell whether they belong to a certified render.
"""

import threading

_state = threading.local()


def begin_capture():
    """An outermost render capture began on this thread."""
    _state.open = True


def finish_capture():
    """The outermost render capture of this thread finished."""
    _state.open = False


def abort_capture():
    """The outermost render capture of this thread was abandoned."""
    _state.open = False


def capture_open():
    """Whether a native render capture is open on this thread."""
    return getattr(_state, "open", False)
