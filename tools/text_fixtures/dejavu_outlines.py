"""Writes the outlines freetype-py decomposes for a few DejaVu Sans
glyphs, unscaled, with y flipped (the engine's path convention), into
tests/native/text/font/data/dejavu_outlines.txt, headed by the font file's
SHA-256 so the native test can tell a different DejaVu build apart.

    PYTHONPATH=<freetype-py> python tools/text_fixtures/dejavu_outlines.py
"""

import hashlib
import pathlib

import freetype

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
OUT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "native" / "text" / "font" / "data" / "dejavu_outlines.txt"
TEXT = "Ag&@S8é"


def main():
    face = freetype.Face(FONT)
    lines = [hashlib.sha256(pathlib.Path(FONT).read_bytes()).hexdigest()]

    def pt(v):
        return f"{v.x} {-v.y}"

    for ch in TEXT:
        glyph = face.get_char_index(ord(ch))
        face.load_glyph(glyph, freetype.FT_LOAD_NO_SCALE | freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_NO_BITMAP)
        ops = []
        state = {"start": None}

        def close():
            if state["start"] is not None:
                ops.append("Z " + state["start"])

        def move_to(a, _):
            close()
            state["start"] = pt(a)
            ops.append("M " + pt(a))

        def line_to(a, _):
            ops.append("L " + pt(a))

        def conic_to(a, b, _):
            ops.append("Q " + pt(a) + " " + pt(b))

        def cubic_to(a, b, c, _):
            ops.append("C " + pt(a) + " " + pt(b) + " " + pt(c))

        face.glyph.outline.decompose(None, move_to=move_to, line_to=line_to, conic_to=conic_to, cubic_to=cubic_to)
        close()
        lines.append(f"glyph {glyph} {len(ops)}")
        lines.extend(ops)
    OUT.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
