"""Render certificates built from the native execution report."""

import hashlib
import json
from dataclasses import dataclass, field

import _quarvex


@dataclass(frozen=True)
class RenderCertificate:
    """The certificate of the last render capture completed on this thread.

    ``json_text`` is the report exactly as the engine wrote it (schema
    "quarvex.render_certificate/1"); ``report`` is the same content parsed.
    """

    json_text: str
    report: dict = field(compare=False)

    @property
    def sha256(self):
        """SHA-256 of the report's UTF-8 bytes, as 64 lower-case hex digits."""
        return hashlib.sha256(self.json_text.encode("utf-8")).hexdigest()


def render_certificate():
    """Builds the certificate of the last render capture completed on this thread.

    A render that takes ``certificate=`` calls this right after its capture
    finished, so the certificate is that render's own even while other threads
    render. Raises RuntimeError when no capture has completed on this thread.
    """
    text = _quarvex.render_execution_report()
    return RenderCertificate(json_text=text, report=json.loads(text))
