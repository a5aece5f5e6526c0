#!/usr/bin/env python3
"""Whole-validation measurements on generated documents.

Run from the repository root after building (``bash scripts/setup.sh``):

    python bench/documents.py

1. Content walk. A text document of 1,000 pages (every page shows several
   lines of text in a standard font) and a document of 200 pages that draw
   shared and per-page form XObjects and images (about 5,600 form
   invocations, within the default limit of 10,000): the report pipeline's time
   as a ratio to ``qpdf --check`` on the same file (medians), and the peak RSS
   of a fresh process validating the text document at 250, 500 and 1,000
   pages: the growth per page must stay flat (each stream is decoded once,
   nothing grows with the square of the page count).
2. Metadata bound. A metadata stream of about 30 MB made of millions of tiny
   elements is validated; the XML node bound refuses it before any tree is
   built, so the peak RSS stays close to that of a tiny document (the input
   itself and its decoded copy aside).

Generated files are cached in ``~/.cache/vaskel-bench/documents/``; results
go to standard output and to ``bench/out/documents.json``.
"""

from __future__ import annotations

import argparse
import json
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))
import pdf_builder  # noqa: E402
from common import cached  # noqa: E402

ref = pdf_builder.ref
MIB = 1 << 20
GENERATOR_VERSION = 2

TEXT_LINE = "BT /F1 11 Tf 72 {y} Td (Line {n} of the page: the quick brown fox jumps over the lazy dog.) Tj ET\n"


def text_document(pages: int) -> bytes:
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    pages_number = builder.reserve()
    font = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    kids = []
    for page in range(pages):
        content = "".join(TEXT_LINE.format(y=760 - 14 * n, n=n + page) for n in range(50)).encode("ascii")
        stream = builder.add_stream(content, compress=True)
        kids.append(
            builder.add(
                f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792]"
                f" /Resources << /Font << /F1 {ref(font)} >> >> /Contents {ref(stream)} >>"
            )
        )
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {pages} >>", pages_number)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages_number)} >>", catalog)
    return builder.build(catalog)


def forms_and_images_document(pages: int) -> bytes:
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    pages_number = builder.reserve()
    pixels = bytes(range(256)) * 192  # 128x128 grey
    shared_image = builder.add_stream(
        pixels, "/Type /XObject /Subtype /Image /Width 128 /Height 128 /ColorSpace /DeviceGray /BitsPerComponent 8",
        compress=True,
    )
    shared_form = builder.add_stream(
        b"q 0 0 1 rg 0 0 50 50 re f Q 0 0 m 50 50 l S\n" * 20,
        "/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
        compress=True,
    )
    kids = []
    for page in range(pages):
        image = builder.add_stream(
            bytes((page + i) % 256 for i in range(64 * 64)),
            "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8",
            compress=True,
        )
        form = builder.add_stream(
            f"q 1 0 0 1 {page % 50} 0 cm /Im0 Do Q /Sh0 Do\n".encode("ascii") * 5,
            f"/Type /XObject /Subtype /Form /BBox [0 0 200 200]"
            f" /Resources << /XObject << /Im0 {ref(image)} /Sh0 {ref(shared_form)} >> >>",
            compress=True,
        )
        content = b"".join(
            b"q 100 0 0 100 %d %d cm /I0 Do Q q 1 0 0 1 %d %d cm /Fm0 Do /Fs Do Q\n" % (x, y, x, y)
            for x in range(0, 400, 200)
            for y in range(0, 400, 200)
        )
        stream = builder.add_stream(content, compress=True)
        kids.append(
            builder.add(
                f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792] /Resources << /XObject"
                f" << /I0 {ref(shared_image)} /Fm0 {ref(form)} /Fs {ref(shared_form)} >> >> /Contents {ref(stream)} >>"
            )
        )
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {pages} >>", pages_number)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages_number)} >>", catalog)
    return builder.build(catalog)


def huge_metadata_document(megabytes: int) -> bytes:
    element = b"<rdf:li>x</rdf:li>"
    count = megabytes * MIB // len(element)
    packet = (
        b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
        b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about=""'
        b' xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:subject><rdf:Bag>'
        + element * count
        + b"</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>"
    )
    builder, catalog = pdf_builder.minimal_builder()
    metadata = builder.add_stream(packet, "/Type /Metadata /Subtype /XML")
    pages = builder.reserve()
    builder.add("<< /Type /Pages /Kids [] /Count 0 >>", pages)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} >>", catalog)
    return builder.build(catalog)


PROBE = """
import json, resource, sys, time
sys.path.insert(0, sys.argv[2])
import vaskel
start = time.perf_counter()
try:
    report = vaskel.validate_pdf(sys.argv[1], profile="2b")
    outcome = ", ".join(sorted({f.rule_id for f in report.failures})) or "compliant"
except vaskel.ValidationError as error:
    outcome = f"{type(error).__name__}: {error}"
elapsed = time.perf_counter() - start
print(json.dumps({"outcome": outcome, "seconds": elapsed,
                  "peak_rss": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024}))
"""
# A fresh process's peak RSS inherits its parent's over exec: start the probe
# from a small launcher.
LAUNCHER = "import subprocess, sys; sys.exit(subprocess.run(sys.argv[1:]).returncode)"


def probe(path: Path) -> dict:
    run = subprocess.run(
        [sys.executable, "-c", LAUNCHER, sys.executable, "-c", PROBE, str(path), str(ROOT)],
        check=True, capture_output=True, text=True, cwd=ROOT,
    )
    return json.loads(run.stdout)


def median_seconds(command, repeats: int) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        subprocess.run(command, check=False, capture_output=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "documents.json")
    parser.add_argument("--cache-dir", type=Path, default=Path.home() / ".cache" / "vaskel-bench" / "documents")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    cache, v = args.cache_dir, GENERATOR_VERSION
    qpdf = shutil.which("qpdf")
    results = {"content": [], "memory_per_page": [], "metadata": None}

    files = {
        "text 1000 pages": cached(cache, f"text-1000-v{v}.pdf", lambda: text_document(1000)),
        "forms+images 200 pages": cached(cache, f"forms-images-200-v{v}.pdf", lambda: forms_and_images_document(200)),
    }
    print(f"{'document':<24} {'MB':>6} {'vaskel s':>9} {'qpdf s':>8} {'ratio':>6}  outcome")
    for name, path in files.items():
        ours = statistics.median(probe(path)["seconds"] for _ in range(args.repeats))
        theirs = median_seconds([qpdf, "--check", str(path)], args.repeats) if qpdf else None
        ratio = ours / theirs if theirs else None
        outcome = probe(path)["outcome"]
        size = path.stat().st_size / 1e6
        results["content"].append({"document": name, "mb": size, "vaskel_s": ours, "qpdf_check_s": theirs,
                                   "ratio_to_qpdf_check": ratio, "outcome": outcome})
        print(f"{name:<24} {size:6.1f} {ours:9.3f} {theirs or float('nan'):8.3f} {ratio or float('nan'):6.2f}  {outcome[:60]}")

    print(f"\n{'pages':>6} {'peak RSS MiB':>13} {'MiB per 100 pages':>18}")
    baseline = probe(cached(cache, f"text-1-v{v}.pdf", lambda: text_document(1)))["peak_rss"]
    for pages in (250, 500, 1000):
        path = cached(cache, f"text-{pages}-v{v}.pdf", lambda pages=pages: text_document(pages))
        peak = statistics.median(probe(path)["peak_rss"] for _ in range(args.repeats))
        per_100 = (peak - baseline) / MIB / pages * 100
        results["memory_per_page"].append({"pages": pages, "peak_rss": peak, "baseline": baseline,
                                           "mib_per_100_pages": per_100})
        print(f"{pages:6d} {peak / MIB:13.1f} {per_100:18.2f}")

    path = cached(cache, f"metadata-30mb-v{v}.pdf", lambda: huge_metadata_document(30))
    result = probe(path)
    size = path.stat().st_size
    over = (result["peak_rss"] - baseline) / size
    results["metadata"] = {"file_bytes": size, "peak_rss": result["peak_rss"], "baseline": baseline,
                           "peak_over_baseline_per_file_byte": over, "outcome": result["outcome"]}
    print(f"\nmetadata {size / 1e6:.1f} MB: {result['outcome']}; peak RSS {result['peak_rss'] / MIB:.1f} MiB,"
          f" {over:.2f} bytes above a tiny document's per file byte")

    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(json.dumps(results, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
