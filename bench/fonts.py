#!/usr/bin/env python3
"""Font inspection on documents with 200 embedded fonts of mixed kinds.

Run from the repository root after building (``bash scripts/setup.sh``;
needs fontTools and Debian's fonts-urw-base35, both installed by it):

    python bench/fonts.py

Each document has 200 fonts: TrueType programs and bare CFF (Type1C)
programs built with fontTools, Type 1 programs of the URW base fonts and
Type3 fonts, each shared by every page. Every page shows a line of text in
each font. The same document with the 200 fonts left without programs gives
the cost of everything but reading the programs and checking their glyphs
(the content walk records the same text runs), so

    font inspection per font = (time with programs - time without) / 200

must stay flat as the page count grows (each program is read once, each
distinct byte examined once), and so must the extra peak RSS.

Generated files are cached in ``~/.cache/vaskel-bench/fonts/``; results go to
standard output and to ``bench/out/fonts.json``.
"""

from __future__ import annotations

import argparse
import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))
import pdf_builder  # noqa: E402
from common import cached, write_results  # noqa: E402
from documents import probe  # noqa: E402
from font_builder import URW, cff_program, truetype_program  # noqa: E402

ref = pdf_builder.ref
MIB = 1 << 20
GENERATOR_VERSION = 2
FONTS = 200
LETTERS = "ABCDEFGHIJ"


def font_objects(builder: pdf_builder.PdfBuilder, embedded: bool) -> list[int]:
    """200 font dictionaries, a quarter of each kind; programs are distinct
    per font (a fontTools program per font, the URW programs in turn).
    Without `embedded` the same fonts come without programs: the content
    walk does the same work, the program readers and glyph checks none."""
    widths = "/FirstChar 65 /LastChar 74 /Widths [" + " ".join(["500"] * len(LETTERS)) + "]"
    urw = sorted(URW.glob("*.t1"))
    fonts = []
    for index in range(FONTS):
        kind = index % 4
        if kind == 3:
            glyph = builder.add_stream(b"500 0 d0 0 0 m 10 10 l S")
            procedures = " ".join(f"/{c} {ref(glyph)}" for c in LETTERS)
            fonts.append(builder.add(
                f"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.001 0 0 0.001 0 0]"
                f" /CharProcs << {procedures} >> /Encoding << /Differences [65 {' '.join('/' + c for c in LETTERS)}] >>"
                f" {widths} /Resources << >> >>"))
            continue
        advances = {c: 500 + index for c in LETTERS}
        if kind == 0:
            program = truetype_program(advances, {ord(c): c for c in LETTERS})
            subtype, key, extra = "TrueType", "FontFile2", ""
        elif kind == 1:
            program = cff_program(advances)
            subtype, key, extra = "Type1", "FontFile3", "/Subtype /Type1C"
        else:
            program = urw[index % len(urw)].read_bytes()
            subtype, key, extra = "Type1", "FontFile", ""
        if not embedded:
            fonts.append(builder.add(
                f"<< /Type /Font /Subtype /{subtype} /BaseFont /F{index} {widths} /Encoding /WinAnsiEncoding >>"))
            continue
        stream = builder.add_stream(program, extra, compress=True)
        descriptor = builder.add(
            f"<< /Type /FontDescriptor /FontName /F{index} /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
            f" /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /{key} {ref(stream)} >>")
        fonts.append(builder.add(
            f"<< /Type /Font /Subtype /{subtype} /BaseFont /F{index} {widths} /Encoding /WinAnsiEncoding"
            f" /FontDescriptor {ref(descriptor)} >>"))
    return fonts


def fonts_document(pages: int, embedded: bool) -> bytes:
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    pages_number = builder.reserve()
    fonts = font_objects(builder, embedded)
    resources = "<< /Font << " + " ".join(f"/F{i} {ref(n)}" for i, n in enumerate(fonts)) + " >> >>"
    resources_number = builder.add(resources)
    kids = []
    for page in range(pages):
        content = "".join(f"BT /F{i} 8 Tf 20 {780 - 3 * i} Td ({LETTERS}) Tj ET\n" for i in range(FONTS))
        stream = builder.add_stream(content.encode("ascii"), compress=True)
        kids.append(builder.add(
            f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792] /Resources {ref(resources_number)}"
            f" /Contents {ref(stream)} >>"))
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {pages} >>", pages_number)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages_number)} >>", catalog)
    return builder.build(catalog)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "fonts.json")
    parser.add_argument("--cache-dir", type=Path, default=Path.home() / ".cache" / "vaskel-bench" / "fonts")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    cache, v = args.cache_dir, GENERATOR_VERSION
    rows = []
    print(f"{'pages':>6} {'with programs s':>16} {'without s':>10} {'ms per font':>12} {'peak RSS MiB':>13}"
          f" {'extra MiB':>10}  outcome")
    for pages in (25, 100, 400):
        with_fonts = cached(cache, f"fonts-{pages}-v{v}.pdf", lambda pages=pages: fonts_document(pages, True))
        without = cached(cache, f"unembedded-{pages}-v{v}.pdf", lambda pages=pages: fonts_document(pages, False))
        runs = [probe(with_fonts) for _ in range(args.repeats)]
        plain = [probe(without) for _ in range(args.repeats)]
        seconds = statistics.median(r["seconds"] for r in runs)
        base_seconds = statistics.median(r["seconds"] for r in plain)
        peak = statistics.median(r["peak_rss"] for r in runs)
        base_peak = statistics.median(r["peak_rss"] for r in plain)
        per_font_ms = (seconds - base_seconds) / FONTS * 1000
        extra_mib = (peak - base_peak) / MIB
        rows.append({"pages": pages, "seconds": seconds, "seconds_without_fonts": base_seconds,
                     "ms_per_font": per_font_ms, "peak_rss": peak, "peak_rss_without_fonts": base_peak,
                     "outcome": runs[0]["outcome"]})
        print(f"{pages:6d} {seconds:16.3f} {base_seconds:10.3f} {per_font_ms:12.3f} {peak / MIB:13.1f}"
              f" {extra_mib:10.1f}  {runs[0]['outcome'][:50]}")
    write_results(args.out, {"fonts": rows})
    return 0


if __name__ == "__main__":
    sys.exit(main())
