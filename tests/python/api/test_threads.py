"""Validations running in several Python threads at once give the reports of
the same validations run one after another."""

from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from vaskel import ValidationError, is_pdf_compliant_bytes, validate_pdf_bytes
from pdf_builder import large_document, minimal_pdf, pdfa_document, pdfua_document
from structure.tagged_documents import fixtures as structure_fixtures

ROOT = Path(__file__).resolve().parents[3]
PROFILES = [None, "1b", "2u", "3a", "ua1"]


def documents() -> list[bytes]:
    files = sorted(ROOT.glob("tests/**/*.pdf")) + sorted(ROOT.glob("examples/*.pdf"))
    built = [
        pdfa_document(1, "b"),
        pdfa_document(2, "u"),
        pdfa_document(3, "a"),
        pdfua_document(),
        minimal_pdf("1.4"),
        large_document(pages=40, content_repeats=200),
    ]
    return [path.read_bytes() for path in files] + built + list(structure_fixtures().values())


def outcome(job: tuple[bytes, str | None]) -> tuple[str, str]:
    data, profile = job
    try:
        report = validate_pdf_bytes(data, profile=profile).to_json()
    except ValidationError as error:
        report = f"{type(error).__name__}: {error}"
    try:
        compliant = str(is_pdf_compliant_bytes(data, profile=profile))
    except ValidationError as error:
        compliant = f"{type(error).__name__}: {error}"
    return report, compliant


def test_eight_threads_give_the_single_threaded_reports():
    jobs = [(data, profile) for data in documents() for profile in PROFILES]
    expected = [outcome(job) for job in jobs]
    # Every job twice, in an order that puts different documents side by side.
    with ThreadPoolExecutor(max_workers=8) as pool:
        parallel = list(pool.map(outcome, jobs + jobs[::-1]))
    assert parallel == expected + expected[::-1]
