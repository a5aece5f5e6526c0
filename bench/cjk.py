#!/usr/bin/env python3
"""CJK documents with composite fonts: time and memory per page, and what the
predefined CMaps carried by the module cost.

Run from the repository root after building the module (needs pikepdf):

    ninja -C build _vaskel
    python bench/cjk.py

Two measurements:

- pages: Typst's PDF/A-2u output of tests/data/real/cjk-noto.typ (four
  Type0 fonts over CIDFontType0 and CIDFontType2 subsets, Identity-H,
  ToUnicode maps, /CIDSet streams) grown to 30, 100 and 300 pages: every page
  has its own content stream with the fixture's text drawn four times, the
  two-byte codes of every string rotated by the page number so that no two
  pages show the same runs. A fresh process validates each file as PDF/A-2u
  (the CMap, Unicode and subset passes all run); time per page and peak RSS
  per 100 pages above a one-page file's must stay flat. The 300-page file
  with Helvetica in place of the Type0 fonts shows what the same text costs
  in simple fonts.
- predefined CMaps: one process validates a one-page document whose three
  Type0 fonts name UniJIS-UCS2-H, UniGB-UCS2-H and UniKS-UCS2-H, the same
  document with Identity-H, and one whose fonts embed small CMaps that name
  those three as their usecmap bases. The CMap resources are compressed
  constant data of the module: nothing of them is read at import or for a
  document that names none, and a resource is inflated and parsed when a
  font first names it and then shared by the later validations of the
  process, embedded CMaps' bases included. The table gives the first
  validation of each document in the process and the median of the later
  ones: only the first that names a resource should pay the parse.

Generated files go to ``~/.cache/vaskel-bench/cjk/``; results to standard
output and ``bench/out/cjk.json``.
"""

from __future__ import annotations

import argparse
import io
import json
import statistics
import subprocess
import sys
from pathlib import Path

import pikepdf

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))
import pdf_builder  # noqa: E402
from common import cached, write_results  # noqa: E402

ref = pdf_builder.ref
MIB = 1 << 20
GENERATOR_VERSION = 2
SOURCE = ROOT / "tests" / "data" / "real" / "typst-cjk-pdfa2u.pdf"
COPIES_PER_PAGE = 4


def rotated(data: bytes, by: int) -> bytes:
    """`data`'s two-byte codes rotated left by `by`."""
    codes = [data[i:i + 2] for i in range(0, len(data) - 1, 2)]
    if not codes:
        return data
    by %= len(codes)
    return b"".join(codes[by:] + codes[:by])


def page_content(operations, page: int) -> bytes:
    """The fixture page's text `COPIES_PER_PAGE` times, shifted down, with the
    codes of every shown string rotated by page and copy."""
    out = []
    for copy in range(COPIES_PER_PAGE):
        shifted = []
        for operands, operator in operations:
            name = str(operator)
            if name == "Tj":
                operands = [pikepdf.String(rotated(bytes(operands[0]), page + copy))]
            elif name == "TJ":
                operands = [pikepdf.Array([
                    pikepdf.String(rotated(bytes(item), page + copy)) if isinstance(item, pikepdf.String) else item
                    for item in operands[0]])]
            shifted.append((operands, operator))
        out.append(b"q 1 0 0 1 0 %d cm\n" % (-120 * copy) + pikepdf.unparse_content_stream(shifted) + b"\nQ\n")
    return b"".join(out)


def cjk_document(pages: int, simple_fonts: bool = False) -> bytes:
    """The fixture grown to `pages` pages sharing its fonts and resources;
    with `simple_fonts` the four Type0 fonts are replaced by Helvetica, which
    shows the same bytes one code per byte."""
    with pikepdf.open(SOURCE) as pdf:
        first = pdf.pages[0]
        operations = pikepdf.parse_content_stream(first)
        template = first.obj
        for page in range(pages):
            if page > 0:
                pdf.pages.append(pikepdf.Page(pdf.make_indirect(pikepdf.Dictionary(
                    Type=pikepdf.Name.Page, MediaBox=template.MediaBox, Resources=template.Resources))))
            pdf.pages[page].obj.Contents = pdf.make_stream(page_content(operations, page))
        if simple_fonts:
            fonts = template.Resources.Font
            for name in list(fonts.keys()):
                fonts[name] = pdf.make_indirect(pikepdf.Dictionary(
                    Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica,
                    Encoding=pikepdf.Name.WinAnsiEncoding))
        if "/StructTreeRoot" in pdf.Root:
            # The structure tree covers the first page only; it is not what is measured.
            del pdf.Root.StructTreeRoot
            del pdf.Root.MarkInfo
        out = io.BytesIO()
        pdf.save(out, compress_streams=True, static_id=True)
        return out.getvalue()


def predefined_document(kind: str) -> bytes:
    """One page, three Type0 fonts naming predefined Unicode CMaps ("named"),
    Identity-H ("identity") or embedded CMaps with the predefined ones as
    usecmap bases ("embedded"), each showing a few two-byte codes."""
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    pages = builder.reserve()
    fonts = []
    for cmap, ordering in (("UniJIS-UCS2-H", "Japan1"), ("UniGB-UCS2-H", "GB1"), ("UniKS-UCS2-H", "Korea1")):
        descendant = builder.add(
            f"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Test-{ordering}"
            f" /CIDSystemInfo << /Registry (Adobe) /Ordering ({ordering}) /Supplement 1 >> /DW 1000 >>")
        encoding = {"identity": "/Identity-H", "named": f"/{cmap}"}.get(kind)
        if encoding is None:
            system_info = f"/CIDSystemInfo << /Registry (Adobe) /Ordering ({ordering}) /Supplement 1 >>"
            embedded = (f"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n{system_info} def\n"
                        f"/CMapName /Test-{ordering} def\n/{cmap} usecmap\n"
                        "1 begincidchar\n<4E00> 1\nendcidchar\nendcmap\nend end\n")
            encoding = ref(builder.add_stream(embedded.encode("ascii"), f"/Type /CMap /CMapName /Test-{ordering}"
                                              f" {system_info} /UseCMap /{cmap}"))
        fonts.append(builder.add(
            f"<< /Type /Font /Subtype /Type0 /BaseFont /Test-{ordering} /Encoding {encoding}"
            f" /DescendantFonts [{ref(descendant)}] >>"))
    text = "".join(f"BT /F{i} 12 Tf 20 {700 - 20 * i} Td <4E00 4E8C 4E09 AC00> Tj ET\n" for i in range(len(fonts)))
    content = builder.add_stream(text.encode("ascii"))
    resources = " ".join(f"/F{i} {ref(n)}" for i, n in enumerate(fonts))
    page = builder.add(f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792]"
                       f" /Resources << /Font << {resources} >> >> /Contents {ref(content)} >>")
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} >>", catalog)
    return builder.build(catalog)


PAGES_PROBE = """
import json, resource, sys, time
sys.path.insert(0, sys.argv[2])
import vaskel
start = time.perf_counter()
report = vaskel.validate_pdf(sys.argv[1], profile="2u")
elapsed = time.perf_counter() - start
outcome = ", ".join(sorted({f.rule_id for f in report.failures})) or "compliant"
print(json.dumps({"outcome": outcome, "seconds": elapsed,
                  "peak_rss": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024}))
"""

# Import time, then the first and later validations of each document, with
# the Identity document first so that the first predefined-CMap validation is
# not also the first validation of the process.
CMAP_PROBE = """
import json, sys, time
sys.path.insert(0, sys.argv[4])
start = time.perf_counter()
import vaskel
imported = time.perf_counter() - start
identity = open(sys.argv[1], "rb").read()
predefined = open(sys.argv[2], "rb").read()
embedded = open(sys.argv[5], "rb").read()
runs = int(sys.argv[3])
def timed(data):
    start = time.perf_counter()
    vaskel.validate_pdf_bytes(data, profile="2b")
    return time.perf_counter() - start
result = {"import": imported, "identity_first": timed(identity), "predefined_first": timed(predefined),
          "embedded_first": timed(embedded)}
result["identity_later"] = sorted(timed(identity) for _ in range(runs))[runs // 2]
result["predefined_later"] = sorted(timed(predefined) for _ in range(runs))[runs // 2]
result["embedded_later"] = sorted(timed(embedded) for _ in range(runs))[runs // 2]
print(json.dumps(result))
"""
# A fresh process's peak RSS inherits its parent's over exec: start the probe
# from a small launcher.
LAUNCHER = "import subprocess, sys; sys.exit(subprocess.run(sys.argv[1:]).returncode)"


def run_probe(code: str, *arguments) -> dict:
    run = subprocess.run([sys.executable, "-c", LAUNCHER, sys.executable, "-c", code, *map(str, arguments)],
                         check=True, capture_output=True, text=True, cwd=ROOT)
    return json.loads(run.stdout)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "cjk.json")
    parser.add_argument("--cache-dir", type=Path, default=Path.home() / ".cache" / "vaskel-bench" / "cjk")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--cmap-runs", type=int, default=21)
    args = parser.parse_args()
    cache, v = args.cache_dir, GENERATOR_VERSION
    results = {"pages": [], "predefined_cmaps": []}

    one = cached(cache, f"cjk-1-v{v}.pdf", lambda: cjk_document(1))
    baseline = statistics.median(run_probe(PAGES_PROBE, one, ROOT)["peak_rss"] for _ in range(args.repeats))
    print(f"{'pages':>10} {'MB':>6} {'s':>7} {'ms per page':>12} {'peak RSS MiB':>13} {'MiB per 100 pages':>18}  outcome")
    for pages, simple in ((30, False), (100, False), (300, False), (300, True)):
        name = f"{'simple' if simple else 'cjk'}-{pages}-v{v}.pdf"
        path = cached(cache, name, lambda pages=pages, simple=simple: cjk_document(pages, simple))
        runs = [run_probe(PAGES_PROBE, path, ROOT) for _ in range(args.repeats)]
        seconds = statistics.median(r["seconds"] for r in runs)
        peak = statistics.median(r["peak_rss"] for r in runs)
        per_page_ms = seconds / pages * 1000
        per_100 = (peak - baseline) / MIB / pages * 100
        results["pages"].append({"pages": pages, "simple_fonts": simple, "bytes": path.stat().st_size, "seconds": seconds,
                                 "ms_per_page": per_page_ms, "peak_rss": peak, "baseline_peak_rss": baseline,
                                 "mib_per_100_pages": per_100, "outcome": runs[0]["outcome"]})
        label = f"{pages}{' simple' if simple else ''}"
        print(f"{label:>10} {path.stat().st_size / 1e6:6.2f} {seconds:7.3f} {per_page_ms:12.2f} {peak / MIB:13.1f}"
              f" {per_100:18.2f}  {runs[0]['outcome'][:60]}")

    identity = cached(cache, f"identity-v{v}.pdf", lambda: predefined_document("identity"))
    predefined = cached(cache, f"predefined-v{v}.pdf", lambda: predefined_document("named"))
    embedded = cached(cache, f"embedded-v{v}.pdf", lambda: predefined_document("embedded"))
    print(f"\n{'process':>8} {'import ms':>10} {'Identity first':>15} {'later':>7} {'predefined first':>17} {'later':>7}"
          f" {'embedded first':>15} {'later':>7}   (ms)")
    for index in range(args.repeats):
        r = run_probe(CMAP_PROBE, identity, predefined, args.cmap_runs, ROOT, embedded)
        results["predefined_cmaps"].append(r)
        print(f"{index + 1:8d} {r['import'] * 1000:10.2f} {r['identity_first'] * 1000:15.2f}"
              f" {r['identity_later'] * 1000:7.2f} {r['predefined_first'] * 1000:17.2f}"
              f" {r['predefined_later'] * 1000:7.2f} {r['embedded_first'] * 1000:15.2f}"
              f" {r['embedded_later'] * 1000:7.2f}")
    write_results(args.out, results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
