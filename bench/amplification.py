#!/usr/bin/env python3
"""Time and memory of content that repeats: small files, large work.

Run from the repository root after building the module:

    ninja -C build _vaskel
    python bench/amplification.py

Three tables, each file validated as PDF/UA-1 (every content rule on) by a
fresh Python process that reports the engine time (the call to
``validate_pdf_bytes``) and its peak RSS above a tiny document's:

1. Operations. For each of 18 kinds of content operation (path painting,
   colour, text, XObjects, shadings, inline images, marked content,
   undefined operators, ...) a form of ``--form-size`` bytes of copies of
   it, drawn ``--reruns`` times from distinct states (so executed every
   time): the executor's cost per operation and per MB of content. The
   slowest of these bounds the time the content budget lets a validation
   spend on content run again: ``content_work_multiple`` (1) times
   ``max_total_decoded_content_size`` (256 MiB).
2. Amplification. Small files that make the walk meet the same content many
   times: a form drawn ``--runs`` times (10,000: ``max_form_invocations``),
   a Type3 glyph shown ``--shows`` times, a tiling pattern selected
   ``--shows`` times, one appearance stream shared by ``--runs``
   annotations, one page content stream shared by ``--runs`` pages; each
   once from the same state every time (reused: executed once) and once
   from a distinct state every time (executed every time, until the content
   budget ends the walk with a SafetyLimitError). The distinct state is a
   distinct marked-content context (the drawn content shows text, whose
   runs carry the MCID around them) for forms and glyphs; patterns start
   with no marked content of their own, so theirs differ in the text
   rendering mode; appearances and page contents start from a fresh state,
   so theirs differ in their page's resources (one annotation per page; a
   font of its own on each page). Every file must end within 10 s of engine
   time.
3. Background. Documents of 250, 500 and 1,000 pages, each page drawing the
   same 300 KB form: the time per page must stay flat (the form runs once).

Results: the tables on standard output and a JSON file (``--out``, default
``bench/out/amplification.json``).
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))
import pdf_builder  # noqa: E402
from common import write_results  # noqa: E402

ref = pdf_builder.ref
MIB = 1 << 20
TIME_LIMIT = 10.0  # seconds of engine time any amplification file may take

OPERATIONS = {
    "path": b"0 0 m 1 1 l S\n",
    "fill": b"0 0 m f\n",
    "gray": b"0 g\n",
    "colour space": b"/CS0 cs\n",
    "extgstate": b"/GS gs\n",
    "text": b"BT /F1 1 Tf (a) Tj ET\n",
    "image": b"/Im Do\n",
    "shading": b"/Sh sh\n",
    "pattern": b"/Pattern cs /P0 scn 0 0 m f\n",
    "inline image": b"BI /W 1 /H 1 /BPC 8 /CS /RGB ID \x00\x00\x00 EI\n",
    "marked content": b"/P <</MCID 0>> BDC EMC\n",
    "span": b"/Span <</ActualText (x)>> BDC EMC\n",
    "artifact in tagged": b"/P <</MCID 0>> BDC /Artifact BMC EMC EMC\n",
    "tagged in artifact": b"/Artifact BMC /P <</MCID 0>> BDC EMC EMC\n",
    "rendering intent": b"/Bad ri\n",
    "undefined operator": b"foo\n",
    "large integer": b"3000000000 0 m\n",
    "save and restore": b"q Q\n",
}

# Content that a real page might hold, for the content drawn many times.
MIXED = (
    b"q 1 0 0 1 10 10 cm 0.5 g 0 0 m 100 0 l 100 100 l h f Q\n"
    b"q 0 0 1 RG 2 w 10 10 m 200 200 l S Q\n"
    b"BT /F1 12 Tf 72 700 Td (Some text of the background) Tj ET\n"
    b"q /GS gs 0 1 0 rg 50 50 200 100 re f Q\n"
)
# Shows text, so that its runs carry the MCID around the content.
TEXT = b"BT /F1 12 Tf 72 700 Td (text) Tj ET\n"


def resources(builder: pdf_builder.PdfBuilder) -> str:
    """Resources every kind of operation above finds: font, graphics state,
    image, shading, shading pattern, Separation colour space."""
    font = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    extgstate = builder.add("<< /Type /ExtGState /LW 1 >>")
    image = builder.add_stream(
        b"\0\0\0", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB"
    )
    shading = builder.add(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1]"
        " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>"
    )
    pattern = builder.add(f"<< /PatternType 2 /Shading {ref(shading)} >>")
    return (
        f"/Font << /F1 {ref(font)} >> /ExtGState << /GS {ref(extgstate)} >> /XObject << /Im {ref(image)} >>"
        f" /Shading << /Sh {ref(shading)} >> /Pattern << /P0 {ref(pattern)} >> /ColorSpace << /CS0 [/Separation"
        " /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] >>"
    )


def document(build_pages) -> bytes:
    """A document whose page objects `build_pages(builder, pages)` adds and
    returns (their numbers); tagged, so that every content rule applies."""
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    pages = builder.reserve()
    kids = build_pages(builder, pages)
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {len(kids)} >>", pages)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /MarkInfo << /Marked true >> >>", catalog)
    return builder.build(catalog)


def page(builder, pages: int, content: bytes, page_resources: str, extra: str = "") -> int:
    stream = builder.add_stream(content, compress=True)
    return builder.add(
        f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Resources << {page_resources} >>"
        f" /Contents {ref(stream)}{extra} >>"
    )


def form(builder, content: bytes, form_resources: str) -> int:
    return builder.add_stream(
        content, f"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << {form_resources} >>", compress=True
    )


# --- 1. operations --------------------------------------------------------------------


def operation_document(operation: bytes, operations: int, runs: int) -> bytes:
    """The form drawn `runs` times, each time in another text rendering mode:
    a distinct state, so that it is executed every time."""

    def build(builder, pages):
        shared = resources(builder)
        drawn = form(builder, operation * operations, shared)
        content = b"".join(b"%d Tr /F Do\n" % run for run in range(runs))
        return [page(builder, pages, content, f"/XObject << /F {ref(drawn)} >>")]

    return document(build)


# --- 2. amplification -------------------------------------------------------------------


def repeated(content: bytes, size: int) -> bytes:
    return content * max(1, size // len(content))


def forms_document(size: int, runs: int, distinct: bool) -> bytes:
    def build(builder, pages):
        shared = resources(builder)
        drawn = form(builder, repeated(MIXED, size - len(TEXT)) + TEXT, shared)
        if distinct:
            content = b"".join(b"/P <</MCID %d>> BDC /F Do EMC\n" % i for i in range(runs))
        else:
            content = b"/F Do\n" * runs
        return [page(builder, pages, content, f"/XObject << /F {ref(drawn)} >>")]

    return document(build)


def glyphs_document(size: int, shows: int, distinct: bool) -> bytes:
    def build(builder, pages):
        shared = resources(builder)
        procedure = builder.add_stream(b"0 0 d0\n" + repeated(MIXED, size - len(TEXT)) + TEXT, compress=True)
        font = builder.add(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0]"
            f" /CharProcs << /a {ref(procedure)} >> /Encoding << /Differences [97 /a] >>"
            f" /FirstChar 97 /LastChar 97 /Widths [1000] /Resources << {shared} >> >>"
        )
        if distinct:
            content = b"BT /T3 1 Tf " + b"".join(b"/P <</MCID %d>> BDC (a) Tj EMC\n" % i for i in range(shows)) + b"ET"
        else:
            content = b"BT /T3 1 Tf " + b"(a) Tj\n" * shows + b"ET"
        return [page(builder, pages, content, f"/Font << /T3 {ref(font)} >>")]

    return document(build)


def patterns_document(size: int, shows: int, distinct: bool) -> bytes:
    def build(builder, pages):
        shared = resources(builder)
        pattern = builder.add_stream(
            repeated(MIXED, size),
            "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"
            f" /Resources << {shared} >>",
            compress=True,
        )
        if distinct:
            content = b"/Pattern cs " + b"".join(b"%d Tr /P scn\n" % i for i in range(shows))
        else:
            content = b"/Pattern cs " + b"/P scn\n" * shows
        return [page(builder, pages, content, f"/Pattern << /P {ref(pattern)} >>")]

    return document(build)


def appearances_document(size: int, runs: int, distinct: bool) -> bytes:
    def build(builder, pages):
        shared = resources(builder)
        # The appearance has no resources of its own: it paints with its
        # page's image, which differs from page to page when `distinct`.
        appearance = builder.add_stream(
            repeated(MIXED, size) + b"/Im Do\n",
            "/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
            compress=True,
        )
        annotation = f"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N {ref(appearance)} >> >>"
        if not distinct:
            annotations = " ".join(ref(builder.add(annotation)) for _ in range(runs))
            return [page(builder, pages, b"q Q", shared, f" /Annots [{annotations}]")]
        kids = []
        shared_annotation = builder.add(annotation)
        for _ in range(runs):
            image = builder.add_stream(
                b"\0", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray"
            )
            kids.append(page(builder, pages, b"q Q", f"{shared} /XObject << /Im {ref(image)} >>",
                             f" /Annots [{ref(shared_annotation)}]"))
        return kids

    return document(build)


def pages_document(size: int, runs: int, distinct: bool) -> bytes:
    def build(builder, pages):
        shared = resources(builder)
        stream = builder.add_stream(repeated(MIXED, size - len(TEXT)) + TEXT, compress=True)
        common = builder.add(f"<< {shared} >>")
        # The shared resources without their font, which comes first.
        rest = shared[shared.index(" /ExtGState"):]
        kids = []
        for _ in range(runs):
            if distinct:
                font = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
                own = f"<< /Font << /F1 {ref(font)} >>{rest} >>"
            else:
                own = ref(common)
            kids.append(builder.add(
                f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Resources {own} /Contents {ref(stream)} >>"
            ))
        return kids

    return document(build)


# --- 3. background ------------------------------------------------------------------------


def background_document(pages_count: int, size: int) -> bytes:
    def build(builder, pages):
        shared = resources(builder)
        background = form(builder, repeated(MIXED, size), shared)
        kids = []
        for number in range(pages_count):
            content = b"/Bg Do BT /F1 12 Tf 72 72 Td (Page %d) Tj ET" % (number + 1)
            kids.append(page(builder, pages, content, f"{shared} /XObject << /Bg {ref(background)} >>"))
        return kids

    return document(build)


# --- running ---------------------------------------------------------------------------------

PROBE = """
import json, resource, sys, time
sys.path.insert(0, sys.argv[2])
import vaskel
data = open(sys.argv[1], "rb").read()
start = time.perf_counter()
try:
    vaskel.validate_pdf_bytes(data, profile="ua1")
    outcome = "report"
except vaskel.ValidationError as error:
    outcome = type(error).__name__
print(json.dumps({"outcome": outcome, "seconds": time.perf_counter() - start,
                  "maxrss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
"""

# Linux carries a process's peak RSS over exec: each probe starts from this
# small launcher rather than from the script, whose own peak it would inherit.
LAUNCHER = "import subprocess, sys; sys.exit(subprocess.run(sys.argv[1:]).returncode)"


def probe(path: Path, package_root: Path) -> dict:
    completed = subprocess.run(
        [sys.executable, "-c", LAUNCHER, sys.executable, "-c", PROBE, str(path), str(package_root)],
        check=True,
        capture_output=True,
        text=True,
    )
    return json.loads(completed.stdout)


def write(work_dir: Path, name: str, data: bytes) -> Path:
    path = work_dir / (name.replace(" ", "-").replace(",", "") + ".pdf")
    path.write_bytes(data)
    return path


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--form-size", type=int, default=2 << 20, help="bytes of the form of one operation")
    parser.add_argument("--reruns", type=int, default=10, help="drawings of that form, each from a distinct state")
    parser.add_argument("--runs", type=int, default=10_000, help="drawings of a form, annotations of an appearance")
    parser.add_argument("--shows", type=int, default=100_000, help="shows of a glyph, selections of a pattern")
    parser.add_argument("--size", type=int, default=1 << 20, help="bytes of the content drawn many times")
    parser.add_argument("--background-size", type=int, default=300_000, help="bytes of the background form")
    parser.add_argument("--package-root", type=Path, default=ROOT, help="directory to import vaskel from")
    parser.add_argument("--only", choices=["operations", "amplification", "background"], help="run one table")
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "amplification.json")
    parser.add_argument("--work-dir", type=Path, default=Path("/tmp/vaskel-amplification"))
    args = parser.parse_args()

    args.work_dir.mkdir(parents=True, exist_ok=True)
    tiny = args.work_dir / "tiny.pdf"
    tiny.write_bytes(pdf_builder.pdfua_document())
    baseline = probe(tiny, args.package_root)["maxrss_kib"] * 1024
    results: dict = {"baseline_rss": baseline, "arguments": {k: str(v) for k, v in vars(args).items()}}
    slow = []

    if args.only in (None, "operations"):
        print(f"{'operation':<20} {'file KB':>8} {'outcome':<10} {'peak - base':>12} {'ns / op':>8} {'MB/s':>7}")
        rows = []
        for name, operation in OPERATIONS.items():
            copies = args.form_size // len(operation)
            path = write(args.work_dir, "operation " + name, operation_document(operation, copies, args.reruns))
            result = probe(path, args.package_root)
            executed = copies * args.reruns
            row = {
                "operation": name,
                "file_bytes": path.stat().st_size,
                "outcome": result["outcome"],
                "over_baseline": result["maxrss_kib"] * 1024 - baseline,
                "seconds": result["seconds"],
                "ns_per_operation": 1e9 * result["seconds"] / executed,
                "mb_per_second": len(operation) * executed / 1e6 / result["seconds"],
            }
            rows.append(row)
            print(
                f"{name:<20} {row['file_bytes'] / 1000:>8.1f} {row['outcome']:<10}"
                f" {row['over_baseline'] / MIB:>8.1f} MiB {row['ns_per_operation']:>8.0f} {row['mb_per_second']:>7.1f}"
            )
        slowest = min(rows, key=lambda row: row["mb_per_second"])
        budget = 256 * MIB  # content_work_multiple (1) times max_total_decoded_content_size
        print(
            f"slowest: {slowest['operation']} at {slowest['mb_per_second']:.1f} MB/s: the default content budget"
            f" ({budget // MIB} MiB) of it takes about {budget / 1e6 / slowest['mb_per_second']:.1f} s\n"
        )
        results["operations"] = rows

    if args.only in (None, "amplification"):
        kinds = {
            "forms": lambda distinct: forms_document(args.size, args.runs, distinct),
            "glyph procedures": lambda distinct: glyphs_document(args.size, args.shows, distinct),
            "patterns": lambda distinct: patterns_document(args.size, args.shows, distinct),
            "appearances": lambda distinct: appearances_document(args.size, args.runs, distinct),
            "page contents": lambda distinct: pages_document(args.size, args.runs, distinct),
        }
        print(f"{'kind':<18} {'state':<9} {'file KB':>8} {'outcome':<18} {'peak - base':>12} {'seconds':>8}")
        rows = []
        for kind, make in kinds.items():
            for distinct in (False, True):
                state = "distinct" if distinct else "same"
                path = write(args.work_dir, f"{kind} {state}", make(distinct))
                result = probe(path, args.package_root)
                row = {
                    "kind": kind,
                    "state": state,
                    "file_bytes": path.stat().st_size,
                    "outcome": result["outcome"],
                    "over_baseline": result["maxrss_kib"] * 1024 - baseline,
                    "seconds": result["seconds"],
                }
                rows.append(row)
                if row["seconds"] > TIME_LIMIT:
                    slow.append(f"{kind} ({state})")
                print(
                    f"{kind:<18} {state:<9} {row['file_bytes'] / 1000:>8.1f} {row['outcome']:<18}"
                    f" {row['over_baseline'] / MIB:>8.1f} MiB {row['seconds']:>8.2f}"
                )
        print()
        results["amplification"] = rows

    if args.only in (None, "background"):
        print(f"{'pages':>6} {'file KB':>8} {'outcome':<10} {'peak - base':>12} {'seconds':>8} {'ms / page':>10}")
        rows = []
        for pages_count in (250, 500, 1000):
            path = write(args.work_dir, f"background {pages_count}", background_document(pages_count, args.background_size))
            result = probe(path, args.package_root)
            row = {
                "pages": pages_count,
                "file_bytes": path.stat().st_size,
                "outcome": result["outcome"],
                "over_baseline": result["maxrss_kib"] * 1024 - baseline,
                "seconds": result["seconds"],
                "ms_per_page": 1e3 * result["seconds"] / pages_count,
            }
            rows.append(row)
            print(
                f"{pages_count:>6} {row['file_bytes'] / 1000:>8.1f} {row['outcome']:<10}"
                f" {row['over_baseline'] / MIB:>8.1f} MiB {row['seconds']:>8.2f} {row['ms_per_page']:>10.2f}"
            )
        results["background"] = rows

    write_results(args.out, results)
    if slow:
        print(f"over {TIME_LIMIT:.0f} s of engine time: {', '.join(slow)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
