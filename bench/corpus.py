#!/usr/bin/env python3
"""Validation throughput, memory and threads on a corpus of realistic files.

Run from the repository root after building the extension and vaskel-check:

    ninja -C build -j2 _vaskel vaskel-check
    python bench/corpus.py

The corpus is built once into ``~/.cache/vaskel-bench/corpus/``
(``--cache-dir``):

- generated with ``tests/python/pdf_builder.py``: a long text document, a
  document with many form fields, one with many images, one with many fonts,
  a PDF/UA-1 document with a deep structure tree, and the builder's large
  document;
- LibreOffice's PDF/A-2b export of generated HTML (text, tables, an image);
- Ghostscript's ``-dPDFA=2`` rewrite of some of the files above.

The last two are skipped with a message when ``soffice`` or ``gs`` is missing.

Every file is validated with one profile of each family (1b, 2b, 3b, ua1)
through the Python API. Reported in one table, with a JSON copy (``--out``,
default ``bench/out/corpus.json``):

- per file: size, median milliseconds per validation, MB/s, the ratio of one
  ``vaskel-check`` process to one ``qpdf --check`` process on the same file
  (medians), and the peak RSS of a fresh Python process validating it with
  every family, above that of the same process validating a tiny document,
  over the file size;
- for the corpus: files/s and MB/s per family, and the speed-up of two Python
  threads over one validating the whole corpus.

Times depend on the machine; compare the ratios.
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import random
import tempfile
import time
import zlib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))
sys.path.insert(0, str(ROOT / "tests" / "python"))
import pdf_builder  # noqa: E402
import vaskel  # noqa: E402

ref = pdf_builder.ref
FAMILIES = ["1b", "2b", "3b", "ua1"]
MB = 1e6

# Bump when a generator changes so that cached files are rebuilt.
GENERATOR_VERSION = 1

LOREM = (
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore "
    "et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut "
    "aliquip ex ea commodo consequat. "
)


# ---------------------------------------------------------------------------
# Generated documents


def _pdfa(part: int = 2, conformance: str = "b", catalog_extra: str = ""):
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    pages = builder.reserve()
    metadata = builder.add_stream(
        pdf_builder.xmp_packet(pdf_builder.pdfa_identification(part, conformance)), "/Type /Metadata /Subtype /XML"
    )
    icc = builder.add_stream(pdf_builder.icc_profile(), "/N 3", compress=True)
    intents = f"[<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile {ref(icc)} >>]"
    return builder, catalog, pages, f"/Metadata {ref(metadata)} /OutputIntents {intents}{catalog_extra}"


def _finish(builder, catalog, pages, kids, catalog_entries) -> bytes:
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {len(kids)} >>", pages)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} {catalog_entries} >>", catalog)
    return builder.build(catalog)


def _text_page(index: int, lines: int) -> bytes:
    out = [f"BT /F1 10 Tf 12 TL 50 780 Td (Page {index + 1}) Tj T*".encode()]
    for line in range(lines):
        start = (index * lines + line) * 7 % len(LOREM)
        text = (LOREM * 2)[start : start + 90].replace("(", "").replace(")", "")
        out.append(f"({text}) ' ".encode())
    out.append(b"ET")
    return b"\n".join(out)


def text_document(pages: int = 400) -> bytes:
    builder, catalog, pages_number, entries = _pdfa()
    font = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    kids = []
    for index in range(pages):
        content = builder.add_stream(_text_page(index, 60), compress=True)
        kids.append(
            builder.add(
                f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792]"
                f" /Resources << /Font << /F1 {ref(font)} >> >> /Contents {ref(content)} >>"
            )
        )
    return _finish(builder, catalog, pages_number, kids, entries)


def forms_document(fields: int = 2000, per_page: int = 40) -> bytes:
    builder, catalog, pages_number, entries = _pdfa()
    kids, field_refs = [], []
    for page_index in range(fields // per_page):
        page = builder.reserve()
        annots = []
        for slot in range(per_page):
            number = page_index * per_page + slot
            appearance = builder.add_stream(
                b"0 0 1 rg 0 0 100 14 re f", "/Type /XObject /Subtype /Form /BBox [0 0 100 14]"
            )
            widget = builder.add(
                f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (field{number}) /V (value {number})"
                f" /Rect [50 {20 + slot * 18} 150 {34 + slot * 18}] /F 4 /P {ref(page)}"
                f" /AP << /N {ref(appearance)} >> >>"
            )
            annots.append(widget)
            field_refs.append(widget)
        content = builder.add_stream(_text_page(page_index, 5), compress=True)
        builder.add(
            f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792] /Resources << >>"
            f" /Contents {ref(content)} /Annots [{' '.join(ref(a) for a in annots)}] >>",
            page,
        )
        kids.append(page)
    acroform = builder.add(f"<< /Fields [{' '.join(ref(f) for f in field_refs)}] >>")
    return _finish(builder, catalog, pages_number, kids, entries + f" /AcroForm {ref(acroform)}")


def images_document(images: int = 300, side: int = 128) -> bytes:
    builder, catalog, pages_number, entries = _pdfa()
    kids = []
    for index in range(images):
        pixels = bytes(((x * 7 + y * 3 + index) & 0xFF) for y in range(side) for x in range(side)) * 3
        image = builder.add_stream(
            pixels,
            f"/Type /XObject /Subtype /Image /Width {side} /Height {side} /BitsPerComponent 8 /ColorSpace /DeviceRGB",
            compress=True,
        )
        content = builder.add_stream(b"q 400 0 0 400 100 200 cm /Im0 Do Q", compress=True)
        kids.append(
            builder.add(
                f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792]"
                f" /Resources << /XObject << /Im0 {ref(image)} >> >> /Contents {ref(content)} >>"
            )
        )
    return _finish(builder, catalog, pages_number, kids, entries)


def fonts_document(fonts: int = 400, per_page: int = 20) -> bytes:
    builder, catalog, pages_number, entries = _pdfa()
    base = ["Helvetica", "Times-Roman", "Courier", "Helvetica-Bold", "Times-Italic"]
    kids = []
    for page_index in range(fonts // per_page):
        names, ops = [], []
        for slot in range(per_page):
            number = page_index * per_page + slot
            program = builder.add_stream(zlib.compress(random.Random(number).randbytes(2048)), "/Length1 2048", compress=False)
            descriptor = builder.add(
                f"<< /Type /FontDescriptor /FontName /Font{number} /Flags 32 /FontBBox [0 -200 1000 900]"
                f" /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 {ref(program)} >>"
            )
            widths = " ".join(str(500 + (c % 7) * 10) for c in range(32, 127))
            font = builder.add(
                f"<< /Type /Font /Subtype /TrueType /BaseFont /Font{number} /FirstChar 32 /LastChar 126"
                f" /Widths [{widths}] /Encoding /WinAnsiEncoding /FontDescriptor {ref(descriptor)}"
                f" /ToUnicode {ref(builder.add_stream(b'', compress=True))} >>"
                if number % 2
                else f"<< /Type /Font /Subtype /Type1 /BaseFont /{base[number % len(base)]} /Encoding /WinAnsiEncoding >>"
            )
            names.append(f"/F{slot} {ref(font)}")
            ops.append(f"BT /F{slot} 9 Tf 40 {760 - slot * 30} Td (Font {number} sample text) Tj ET")
        content = builder.add_stream("\n".join(ops).encode(), compress=True)
        kids.append(
            builder.add(
                f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792]"
                f" /Resources << /Font << {' '.join(names)} >> >> /Contents {ref(content)} >>"
            )
        )
    return _finish(builder, catalog, pages_number, kids, entries)


def structure_document(pages: int = 100, paragraphs: int = 30) -> bytes:
    """PDF/UA-1: tagged text, one structure element per marked paragraph."""
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    pages_number = builder.reserve()
    struct_root = builder.reserve()
    document = builder.reserve()
    font = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    kids, elements, parent_entries = [], [], []
    for page_index in range(pages):
        page = builder.reserve()
        ops, page_elements = [], []
        for mcid in range(paragraphs):
            ops.append(f"/P << /MCID {mcid} >> BDC BT /F1 10 Tf 50 {770 - mcid * 24} Td ({LOREM[:80]}) Tj ET EMC")
            element = builder.add(
                f"<< /Type /StructElem /S /P /P {ref(document)} /Pg {ref(page)} /K {mcid} >>"
            )
            page_elements.append(element)
        elements.extend(page_elements)
        parent_entries.append(f"{page_index} [{' '.join(ref(e) for e in page_elements)}]")
        content = builder.add_stream("\n".join(ops).encode(), compress=True)
        builder.add(
            f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792] /Tabs /S /StructParents {page_index}"
            f" /Resources << /Font << /F1 {ref(font)} >> >> /Contents {ref(content)} >>",
            page,
        )
        kids.append(page)
    builder.add(
        f"<< /Type /StructElem /S /Document /P {ref(struct_root)} /K [{' '.join(ref(e) for e in elements)}] >>",
        document,
    )
    parent_tree = builder.add(f"<< /Nums [{' '.join(parent_entries)}] >>")
    builder.add(
        f"<< /Type /StructTreeRoot /K [{ref(document)}] /ParentTree {ref(parent_tree)} /ParentTreeNextKey {pages} >>",
        struct_root,
    )
    xmp = pdf_builder.xmp_packet(
        "<pdfuaid:part>1</pdfuaid:part>\n"
        '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Tagged text</rdf:li></rdf:Alt></dc:title>'
    )
    metadata = builder.add_stream(xmp, "/Type /Metadata /Subtype /XML")
    return _finish(
        builder,
        catalog,
        pages_number,
        kids,
        f"/Metadata {ref(metadata)} /StructTreeRoot {ref(struct_root)} /MarkInfo << /Marked true >>"
        " /ViewerPreferences << /DisplayDocTitle true >> /Lang (en-US)",
    )


GENERATED = {
    "text-400p": text_document,
    "forms-2000": forms_document,
    "images-300": images_document,
    "fonts-400": fonts_document,
    "tagged-100p": structure_document,
    "builder-large": lambda: pdf_builder.large_document(pages=200, content_repeats=500),
}


# ---------------------------------------------------------------------------
# Files from other writers


def _html_document(chapters: int, with_image: Path | None) -> str:
    parts = ["<html><head><title>Corpus</title></head><body>"]
    for chapter in range(chapters):
        parts.append(f"<h1>Chapter {chapter + 1}</h1>")
        parts.extend(f"<p>{LOREM * 4}</p>" for _ in range(6))
        rows = "".join(f"<tr><td>{r}</td><td>{r * r}</td><td>{LOREM[:30]}</td></tr>" for r in range(12))
        parts.append(f"<table border='1'>{rows}</table>")
        if with_image is not None and chapter % 5 == 0:
            parts.append(f"<p><img src='{with_image.name}' width='300'></p>")
    parts.append("</body></html>")
    return "".join(parts)


def libreoffice_files(directory: Path) -> list[Path]:
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        print("LibreOffice (soffice) not found: skipping its PDF/A exports", file=sys.stderr)
        return []
    wanted = {"lo-report-20ch": 20, "lo-book-120ch": 120}
    missing = [name for name in wanted if not (directory / f"{name}.pdf").exists()]
    if missing:
        with tempfile.TemporaryDirectory() as work:
            work_dir = Path(work)
            image = work_dir / "picture.ppm"
            side = 200
            image.write_bytes(b"P6 %d %d 255\n" % (side, side) + bytes((x ^ y) & 0xFF for y in range(side) for x in range(side * 3)))
            sources = []
            for name in missing:
                source = work_dir / f"{name}.html"
                source.write_text(_html_document(wanted[name], image))
                sources.append(str(source))
            print(f"exporting {len(sources)} PDF/A-2b files with LibreOffice ...", file=sys.stderr, flush=True)
            subprocess.run(
                [
                    soffice,
                    "--headless",
                    f"-env:UserInstallation=file://{work_dir / 'profile'}",
                    "--convert-to",
                    'pdf:writer_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"2"}}',
                    "--outdir",
                    str(work_dir),
                    *sources,
                ],
                check=True,
                capture_output=True,
                timeout=600,
            )
            for name in missing:
                shutil.move(str(work_dir / f"{name}.pdf"), directory / f"{name}.pdf")
    return [directory / f"{name}.pdf" for name in wanted]


def ghostscript_files(directory: Path, sources: list[Path]) -> list[Path]:
    gs = shutil.which("gs")
    if gs is None:
        print("Ghostscript (gs) not found: skipping its PDF/A-2 output", file=sys.stderr)
        return []
    out = []
    for source in sources:
        target = directory / f"gs-{source.stem}.pdf"
        if not target.exists():
            print(f"rewriting {source.name} with Ghostscript -dPDFA=2 ...", file=sys.stderr, flush=True)
            temporary = target.with_suffix(".tmp")
            subprocess.run(
                [
                    gs, "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-dPDFA=2",
                    "-dPDFACompatibilityPolicy=1", "-sColorConversionStrategy=RGB",
                    f"-sOutputFile={temporary}", str(source),
                ],
                check=True,
                capture_output=True,
                timeout=600,
            )
            os.replace(temporary, target)
        out.append(target)
    return out


def build_corpus(directory: Path) -> list[tuple[str, Path]]:
    directory.mkdir(parents=True, exist_ok=True)
    corpus = []
    for name, generate in GENERATED.items():
        path = directory / f"{name}-v{GENERATOR_VERSION}.pdf"
        if not path.exists():
            print(f"generating {path.name} ...", file=sys.stderr, flush=True)
            temporary = path.with_suffix(".tmp")
            temporary.write_bytes(generate())
            os.replace(temporary, path)
        corpus.append(("builder", path))
    libre = libreoffice_files(directory)
    corpus.extend(("libreoffice", path) for path in libre)
    gs_sources = [directory / f"text-400p-v{GENERATOR_VERSION}.pdf", directory / f"images-300-v{GENERATOR_VERSION}.pdf"]
    gs_sources += libre[:1]
    corpus.extend(("ghostscript", path) for path in ghostscript_files(directory, gs_sources))
    return corpus


# ---------------------------------------------------------------------------
# Measurements


def validate(data: bytes, profile: str) -> None:
    try:
        vaskel.validate_pdf_bytes(data, profile=profile)
    except vaskel.ValidationError:
        pass  # an error is a result too; it is timed like a report


def median_seconds(action, repeats: int) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def process_seconds(command: list[str], repeats: int) -> float:
    def run():
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    run()  # warm the page cache
    return median_seconds(run, repeats)


MEMORY_PROBE = """
import json, resource, sys
sys.path.insert(0, sys.argv[2])
import vaskel
data = open(sys.argv[1], "rb").read()
for profile in sys.argv[3:]:
    try:
        vaskel.validate_pdf_bytes(data, profile=profile)
    except vaskel.ValidationError:
        pass
print(json.dumps({"maxrss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
"""
# Linux carries a process's peak RSS over exec: each probe starts from a small
# launcher so that it does not inherit this script's peak.
MEMORY_LAUNCHER = "import subprocess, sys; sys.exit(subprocess.run(sys.argv[1:]).returncode)"


def peak_rss(path: Path, runs: int) -> int:
    peaks = []
    for _ in range(runs):
        completed = subprocess.run(
            [sys.executable, "-c", MEMORY_LAUNCHER, sys.executable, "-c", MEMORY_PROBE, str(path), str(ROOT), *FAMILIES],
            check=True,
            capture_output=True,
            text=True,
        )
        peaks.append(json.loads(completed.stdout)["maxrss_kib"] * 1024)
    return int(statistics.median(peaks))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build", help="holds vaskel-check (default: build/)")
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "corpus.json")
    parser.add_argument("--cache-dir", type=Path, default=Path.home() / ".cache" / "vaskel-bench" / "corpus")
    parser.add_argument("--repeats", type=int, default=5, help="timed runs per measurement; the median is kept")
    parser.add_argument("--memory-runs", type=int, default=3, help="processes per memory measurement")
    args = parser.parse_args()

    checker = args.build_dir / "vaskel-check"
    if not checker.exists():
        parser.error(f"{checker} not found; build it with: ninja -C {args.build_dir} vaskel-check")
    qpdf = shutil.which("qpdf")
    if qpdf is None:
        print("qpdf not found: no ratio to qpdf --check", file=sys.stderr)

    corpus = build_corpus(args.cache_dir)
    contents = {path: path.read_bytes() for _, path in corpus}

    with tempfile.TemporaryDirectory() as work:
        tiny = Path(work) / "tiny.pdf"
        tiny.write_bytes(pdf_builder.pdfa_document(2, "b"))
        baseline_rss = peak_rss(tiny, args.memory_runs)

    rows = []
    for source, path in corpus:
        data = contents[path]
        size = len(data)
        per_family = {f: median_seconds(lambda f=f: validate(data, f), args.repeats) for f in FAMILIES}
        check_s = process_seconds([str(checker), "--profile", "2b", str(path)], args.repeats)
        qpdf_s = process_seconds([qpdf, "--check", str(path)], args.repeats) if qpdf else None
        rss = peak_rss(path, args.memory_runs)
        rows.append(
            {
                "file": path.name,
                "source": source,
                "bytes": size,
                "seconds": per_family,
                "mean_ms": 1000 * statistics.mean(per_family.values()),
                "mb_s": size / MB / statistics.mean(per_family.values()),
                "check_s": check_s,
                "qpdf_s": qpdf_s,
                "qpdf_ratio": check_s / qpdf_s if qpdf_s else None,
                "peak_rss": rss,
                "rss_over_size": (rss - baseline_rss) / size,
            }
        )

    total_bytes = sum(len(d) for d in contents.values())
    families = {}
    for family in FAMILIES:
        seconds = sum(row["seconds"][family] for row in rows)
        families[family] = {"files_s": len(rows) / seconds, "mb_s": total_bytes / MB / seconds}

    jobs = [(data, family) for data in contents.values() for family in FAMILIES]

    def run_pool(workers: int) -> None:
        with ThreadPoolExecutor(max_workers=workers) as pool:
            list(pool.map(lambda job: validate(*job), jobs))

    one_thread = median_seconds(lambda: run_pool(1), args.repeats)
    two_threads = median_seconds(lambda: run_pool(2), args.repeats)
    qpdf_total = sum(row["qpdf_s"] for row in rows) if qpdf else None
    check_total = sum(row["check_s"] for row in rows)

    # Table.
    header = f"{'file':<26} {'source':<11} {'MB':>7} {'ms/val':>8} {'MB/s':>7} {'x qpdf':>7} {'RSS MB':>7} {'dRSS/size':>9}"
    print(header)
    print("-" * len(header))
    for row in rows:
        ratio = f"{row['qpdf_ratio']:.2f}" if row["qpdf_ratio"] is not None else "-"
        print(
            f"{row['file']:<26} {row['source']:<11} {row['bytes'] / MB:>7.2f} {row['mean_ms']:>8.1f} {row['mb_s']:>7.1f}"
            f" {ratio:>7} {row['peak_rss'] / MB:>7.1f} {row['rss_over_size']:>9.2f}"
        )
    print("-" * len(header))
    for family, numbers in families.items():
        print(f"profile {family:<4}: {numbers['files_s']:7.1f} files/s {numbers['mb_s']:7.1f} MB/s")
    if qpdf_total:
        print(f"vaskel-check / qpdf --check, whole corpus: {check_total / qpdf_total:.2f}")
    print(f"2 threads over 1 (Python API, {len(jobs)} validations): {one_thread / two_threads:.2f}x")
    print(f"baseline peak RSS (tiny document): {baseline_rss / MB:.1f} MB; cores: {os.cpu_count()}")

    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(
        json.dumps(
            {
                "machine": platform.platform(),
                "cpus": os.cpu_count(),
                "repeats": args.repeats,
                "files": rows,
                "families": families,
                "baseline_peak_rss": baseline_rss,
                "check_over_qpdf": check_total / qpdf_total if qpdf_total else None,
                "threads": {"one_s": one_thread, "two_s": two_threads, "speedup": one_thread / two_threads},
            },
            indent=2,
        )
    )
    print(f"results written to {args.out}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
