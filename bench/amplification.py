#!/usr/bin/env python3
"""Memory and time of content that repeats: small files, large work.

Run from the repository root after building the module:

    ninja -C build _vaskel
    python bench/amplification.py

For each of 18 kinds of content operation (path painting, colour, text,
XObjects, shadings, inline images, marked content, undefined operators, ...)
a file of a few KB holds a form of `--operations` copies of that operation,
drawn `--runs` times from its page. A fresh Python process validates it as
PDF/UA-1 (every content rule on) and reports its peak RSS above a tiny
document's and the time per executed operation. What a validation keeps
must not grow with the repetition: the peak should stay within a few tens
of MB whatever the counts, and the time per operation flat when they grow.

Results: one table on standard output and a JSON file (``--out``, default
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


def repeating_document(operation: bytes, operations: int, runs: int) -> bytes:
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    pages = builder.reserve()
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
    resources = (
        f"/Font << /F1 {ref(font)} >> /ExtGState << /GS {ref(extgstate)} >> /XObject << /Im {ref(image)} >>"
        f" /Shading << /Sh {ref(shading)} >> /Pattern << /P0 {ref(pattern)} >> /ColorSpace << /CS0 [/Separation"
        " /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] >>"
    )
    form = builder.add_stream(
        operation * operations,
        f"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << {resources} >>",
        compress=True,
    )
    content = builder.add_stream(b"/F Do\n" * runs, compress=True)
    page = builder.add(
        f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Resources << /XObject << /F {ref(form)} >> >>"
        f" /Contents {ref(content)} >>"
    )
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /MarkInfo << /Marked true >> >>", catalog)
    return builder.build(catalog)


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


def probe(path: Path) -> dict:
    completed = subprocess.run(
        [sys.executable, "-c", LAUNCHER, sys.executable, "-c", PROBE, str(path), str(ROOT)],
        check=True,
        capture_output=True,
        text=True,
    )
    return json.loads(completed.stdout)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--operations", type=int, default=50_000, help="copies of the operation in the form")
    parser.add_argument("--runs", type=int, default=100, help="times the page draws the form")
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "amplification.json")
    parser.add_argument("--work-dir", type=Path, default=Path("/tmp/vaskel-amplification"))
    args = parser.parse_args()

    args.work_dir.mkdir(parents=True, exist_ok=True)
    tiny = args.work_dir / "tiny.pdf"
    tiny.write_bytes(pdf_builder.pdfua_document())
    baseline = probe(tiny)["maxrss_kib"] * 1024
    executed = args.operations * args.runs
    rows = []
    print(f"{'operation':<20} {'file KB':>8} {'outcome':<10} {'peak - baseline':>16} {'ns / operation':>15}")
    for name, operation in OPERATIONS.items():
        path = args.work_dir / (name.replace(" ", "-") + ".pdf")
        path.write_bytes(repeating_document(operation, args.operations, args.runs))
        result = probe(path)
        row = {
            "operation": name,
            "file_bytes": path.stat().st_size,
            "outcome": result["outcome"],
            "over_baseline": result["maxrss_kib"] * 1024 - baseline,
            "ns_per_operation": 1e9 * result["seconds"] / executed,
        }
        rows.append(row)
        print(
            f"{name:<20} {row['file_bytes'] / 1000:>8.1f} {row['outcome']:<10}"
            f" {row['over_baseline'] / MIB:>12.1f} MiB {row['ns_per_operation']:>15.0f}"
        )
    write_results(
        args.out,
        {"operations": args.operations, "runs": args.runs, "baseline_rss": baseline, "results": rows},
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
