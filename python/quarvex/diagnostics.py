"""Render certificates built from the native execution report."""

import hashlib
import json
from dataclasses import dataclass, field

import _quarvex


@dataclass(frozen=True)
class RenderCertificate:
    """The certificate of the last completed render capture.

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
    """Builds the certificate of the last completed render capture.

    Raises RuntimeError when no capture has completed in this process.
    """
    text = _quarvex.render_execution_report()
    return RenderCertificate(json_text=text, report=json.loads(text))
