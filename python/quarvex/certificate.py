"""Writing render certificates to files."""

import os
import tempfile


def write_certificate(certificate, path):
    """Writes the certificate's JSON to ``path`` atomically.

    The text goes to a temporary file in the same folder first and is renamed
    over ``path`` only when complete, so a reader never sees a partial file
    and an earlier certificate survives a failed write.
    """
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"certificate path must be a str or an os.PathLike, not {type(path).__name__}")
    target = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(target))
    handle, temporary = tempfile.mkstemp(prefix=".certificate-", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            out.write(certificate.json_text)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise
    return target
