"""Names the predefined CMap of every Type0 font in place of the embedded
copy Ghostscript writes, so the font is read through the validator's own
predefined CMap resources.

    python3 name_cmaps.py input.pdf output.pdf
"""

import sys

import pikepdf


def main(source: str, target: str) -> None:
    with pikepdf.open(source) as pdf:
        for page in pdf.pages:
            for font in page.Resources.Font.values():
                encoding = font.get("/Encoding")
                if font.Subtype == "/Type0" and isinstance(encoding, pikepdf.Stream):
                    font.Encoding = encoding.CMapName
        pdf.remove_unreferenced_resources()
        pdf.save(target, deterministic_id=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
