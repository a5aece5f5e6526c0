"""Japanese, Chinese and Korean documents from real producers: LibreOffice's
simple TrueType (IPAGothic) and Type 1 (Noto Sans CJK) subsets; Typst's and
WeasyPrint's Type0 fonts over CIDFontType0 (a bare CFF program from Typst, a
whole OpenType file from WeasyPrint) and CIDFontType2 subsets; Ghostscript's
PDF/A-1 and PDF/A-2 rewrite of Typst's file, and its text in Shift-JIS, GBK
and Unified Hangul Code through predefined CMaps, embedded and named. As made
they pass the CMap, Unicode and subset rules (or fail them where the producer
does); spoiling one fact of a composite font at a time makes the matching
rule fire."""

import io
from pathlib import Path

import pikepdf
import pytest

from vaskel import is_pdf_compliant_bytes, validate_pdf_bytes
from report_reading import object_id, unprefixed

REAL = Path(__file__).resolve().parents[2] / "data" / "real"
FONT_RULE_PARTS = ("UNICODE", "CMAP", "SUBSET", "CHARSET", "CIDSET", "TYPE0")

LO_IPA = ["lo-writer-cjk-pdfa2b.pdf", "lo-writer-cjk-pdfa3b.pdf", "lo-writer-cjk-pdfua.pdf"]
LO_NOTO = ["lo-writer-cjk-noto-pdfa2b.pdf", "lo-writer-cjk-noto-pdfa3b.pdf", "lo-writer-cjk-noto-pdfua.pdf"]
TYPST = ["typst-cjk-pdfa2u.pdf", "typst-cjk-pdfa3u.pdf", "typst-cjk-pdfua.pdf"]
WEASYPRINT = ["weasyprint-cjk-pdfua.pdf"]
GS = ["gs-pdfwrite-cjk-pdfa1b.pdf", "gs-pdfwrite-cjk-pdfa2b.pdf"]
GS_CMAPS = ["gs-pdfwrite-cjk-cmaps-pdfa1b.pdf", "gs-pdfwrite-cjk-cmaps-pdfa2b.pdf"]
# The PDF/A-2 file with its CMaps named (predefined) instead of embedded,
# the vertical one as the usecmap base of a small embedded CMap.
GS_NAMED = ["gs-pdfwrite-cjk-cmaps-named-pdfa2b.pdf"]

MISSING = "does not define a ToUnicode CMap for rendered text"
RESERVED = "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE"
NO_CHARSET = "is a Type1 subset without a descriptor /CharSet string"
NOT_EMBEDDED = "uses a non-Identity CMap that is not embedded"
SYSTEM_INFO = "has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and CMap"
SYSTEM_INFO_1 = "has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap"
NO_CIDSET = "has a CIDFont subset without a descriptor /CIDSet stream"
RENDERED_CID = "has a rendered CID absent from its descriptor /CIDSet"
PROGRAM_CID = "does not identify every CID present in its embedded font program"
REFERENCE = "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set"


def font_failures(data: bytes, profile: str) -> list[tuple[str, str, tuple[int, int] | None]]:
    """(rule id without profile, message, object id) of the CMap, Unicode and
    subset failures, in report order."""
    report = validate_pdf_bytes(data, profile=profile)
    return [(unprefixed(f.rule_id), f.message, object_id(f))
            for f in report.failures if any(part in f.rule_id for part in FONT_RULE_PARTS)]


def mapping_rule(profile):
    return "FONT-UNICODE-MAPPING-001" if profile == "ua1" else "UNICODE-MAPPING-001"


def as_made(name: str, profile: str) -> list[tuple[str, str, tuple[int, int] | None]]:
    """The failures each producer's file really has."""
    if name in LO_NOTO and profile in ("1a", "1b"):
        # LibreOffice writes its Type 1 subsets without /CharSet, which only
        # PDF/A-1 requires. The four fonts disagree on the object, so none is named.
        return [("TYPE1-SUBSET-CHARSET-001", f"font object 42 0 {NO_CHARSET}", None)]
    if name == GS_CMAPS[0] and profile == "ua1":
        # Ghostscript keeps the glyph count of the whole NanumGothic (20,138
        # glyphs, all but the shown ones empty) in the Korean subset, whose
        # /CIDToGIDMap is /Identity: the program holds CIDs up to 20,137,
        # while the /CIDSet names the nine shown.
        return [("CID-SUBSET-CIDSET-001", f"font object 22 0 {PROGRAM_CID}", (22, 0))]
    return []


@pytest.mark.parametrize("profile", ["2u", "3u", "ua1"])
@pytest.mark.parametrize("name", LO_IPA + LO_NOTO + TYPST + WEASYPRINT + GS + GS_CMAPS + GS_NAMED)
def test_producer_document_as_made(name, profile):
    assert font_failures((REAL / name).read_bytes(), profile) == as_made(name, profile)


@pytest.mark.parametrize("profile", ["1b", "1a"])
def test_type1_subsets_without_charset_fail_pdfa1(profile):
    assert font_failures((REAL / LO_NOTO[0]).read_bytes(), profile) == as_made(LO_NOTO[0], profile)


@pytest.mark.parametrize("name", LO_IPA[:2] + LO_NOTO[:2] + TYPST + WEASYPRINT + GS + GS_CMAPS + GS_NAMED)
def test_producer_document_conforms_to_its_declared_profile(name):
    # The full report and the yes/no answer alike (LibreOffice's PDF/UA
    # export declares PDF/A and PDF/UA at once, so it names no one profile).
    data = (REAL / name).read_bytes()
    assert validate_pdf_bytes(data).failures == []
    assert is_pdf_compliant_bytes(data)


def font(pdf, resource):
    return pdf.pages[0].Resources.Font[resource]


def descriptor(pdf, resource):
    return font(pdf, resource).DescendantFonts[0].FontDescriptor


def drop_tounicode(resource):
    def spoil(pdf):
        del font(pdf, resource).ToUnicode
    return spoil


def encoding(resource, name):
    def spoil(pdf):
        font(pdf, resource).Encoding = pikepdf.Name(name)
    return spoil


def both(*spoils):
    def spoil(pdf):
        for each in spoils:
            each(pdf)
    return spoil


def cmap_entry(resource, key, value):
    def spoil(pdf):
        font(pdf, resource).Encoding[key] = value
    return spoil


def tounicode_entry(resource, entry, replacement):
    def spoil(pdf):
        stream = font(pdf, resource).ToUnicode
        text = stream.read_bytes()
        assert entry in text
        stream.write(text.replace(entry, replacement))
    return spoil


def drop_cidset(resource):
    def spoil(pdf):
        del descriptor(pdf, resource).CIDSet
    return spoil


def clear_cidset(resource):
    def spoil(pdf):
        descriptor(pdf, resource).CIDSet.write(b"\x80")
    return spoil


# LibreOffice's /F1: IPAGothic as a simple TrueType subset.
# Typst's fonts: /f0 IPAGothic over a CIDFontType2 subset, /f1 to /f3 Noto
# Sans CJK (Japanese bold, Chinese, Korean) over CIDFontType0 subsets.
# WeasyPrint's: /TSPJMR Noto Sans CJK SC, a CIDFontType0 with an OpenType program.
# Ghostscript's rewrite of Typst's: /R13 IPAGothic, /R20 the Chinese face;
# its predefined-CMap document: /R13 Shift-JIS (90ms-RKSJ-H, embedded), /R25
# the same vertically (90ms-RKSJ-V, /WMode 1).
SPOILS = {
    **{f"simple TrueType without ToUnicode, {profile}": (name, profile, drop_tounicode("/F1"), "/F1", [
        (mapping_rule(profile), MISSING)]) for name, profile in zip(LO_IPA, ["2u", "3u", "ua1"])},
    "CIDFontType2 without ToUnicode": ("typst-cjk-pdfa2u.pdf", "2u", drop_tounicode("/f0"), "/f0", [
        ("UNICODE-MAPPING-001", MISSING)]),
    "CIDFontType0 without ToUnicode, PDF/UA-1": ("typst-cjk-pdfua.pdf", "ua1", drop_tounicode("/f2"), "/f2", [
        ("FONT-UNICODE-MAPPING-001", MISSING)]),
    "OpenType CIDFontType0 without ToUnicode, PDF/UA-1": (WEASYPRINT[0], "ua1", drop_tounicode("/TSPJMR"), "/TSPJMR", [
        ("FONT-UNICODE-MAPPING-001", MISSING)]),
    # GB-H is a predefined CMap, but not one of ISO 32000-1 Table 118, and it
    # is for Adobe-GB1 while the CIDFont is Adobe-Identity.
    "CMap outside Table 118, PDF/A-2u": ("typst-cjk-pdfa2u.pdf", "2u", encoding("/f2", "/GB-H"), "/f2", [
        ("CMAP-EMBEDDING-001", NOT_EMBEDDED), ("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO)]),
    "CMap outside Table 118, PDF/A-2b": ("gs-pdfwrite-cjk-pdfa2b.pdf", "2b", encoding("/R20", "/GB-H"), "/R20", [
        ("CMAP-EMBEDDING-001", NOT_EMBEDDED), ("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO)]),
    # A Table 118 CMap need not be embedded under PDF/A-2; its system
    # information still has to agree with the CIDFont's.
    "Table 118 CMap, PDF/A-2u": ("typst-cjk-pdfa2u.pdf", "2u", encoding("/f2", "/UniGB-UCS2-H"), "/f2", [
        ("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO)]),
    "Table 118 CMap, PDF/A-1b": ("gs-pdfwrite-cjk-pdfa1b.pdf", "1b", encoding("/R20", "/UniGB-UCS2-H"), "/R20", [
        ("CMAP-EMBEDDING-001", NOT_EMBEDDED), ("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_1)]),
    "no /CIDSet, PDF/A-1b": ("gs-pdfwrite-cjk-pdfa1b.pdf", "1b", drop_cidset("/R13"), "/R13", [
        ("CID-SUBSET-CIDSET-001", NO_CIDSET)]),
    "embedded CMap with a WMode its text does not have": (
        GS_CMAPS[1], "2b", cmap_entry("/R25", "/WMode", 0), "/R25", [
            ("CMAP-WMODE-001", "has embedded CMap WMode 1 but dictionary /WMode 0")]),
    "embedded CMap using one outside Table 118": (
        GS_CMAPS[1], "2b", cmap_entry("/R13", "/UseCMap", pikepdf.Name("/GB-H")), "/R13", [
            ("CMAP-REFERENCE-001", REFERENCE)]),
    # Naming Ghostscript's embedded 90ms-RKSJ-H instead: the predefined CMap
    # decodes the Shift-JIS bytes (one-byte and two-byte codes) to the CIDs
    # Ghostscript marked in the /CIDSet.
    "Table 118 CMap by name, PDF/A-2b": (GS_CMAPS[1], "2b", encoding("/R13", "/90ms-RKSJ-H"), "/R13", []),
    "Table 118 CMap by name, PDF/A-1b": (GS_CMAPS[0], "1b", encoding("/R13", "/90ms-RKSJ-H"), "/R13", [
        ("CMAP-EMBEDDING-001", NOT_EMBEDDED)]),
    # (/R13 and /R25 share one descriptor, so the GBK font /R18 has its
    # /CIDSet emptied here.)
    "Table 118 CMap by name, /CIDSet without the shown CIDs": (
        GS_CMAPS[0], "1b", both(encoding("/R18", "/GBK-EUC-H"), clear_cidset("/R18")), "/R18", [
            ("CID-SUBSET-CIDSET-001", RENDERED_CID), ("CMAP-EMBEDDING-001", NOT_EMBEDDED)]),
    # Ghostscript writes the entries of its embedded CMaps without spaces
    # (<20><7d>231): they are read all the same, so the shown bytes decode
    # to CIDs and an emptied /CIDSet is noticed.
    **{f"embedded CMap, /CIDSet without the shown CIDs, {resource}": (
        GS_CMAPS[0], "1b", clear_cidset(resource), resource, [("CID-SUBSET-CIDSET-001", RENDERED_CID)])
       for resource in ("/R18", "/R22")},
    # Its ToUnicode maps too (<0001><0001><65e5>): a destination spoiled to
    # U+0000 is found.
    "ToUnicode entry without spaces mapped to U+0000": (
        GS[1], "2u", tounicode_entry("/R13", b"<0001><0001><65e5>", b"<0001><0001><0000>"), "/R13", [
            ("UNICODE-VALUE-001", RESERVED)]),
    "/CIDSet without the shown CIDs, CFF": ("typst-cjk-pdfa2u.pdf", "2u", clear_cidset("/f3"), "/f3", [
        ("CID-SUBSET-CIDSET-001", RENDERED_CID)]),
    "/CIDSet without the program's CIDs, TrueType": ("typst-cjk-pdfua.pdf", "ua1", clear_cidset("/f0"), "/f0", [
        ("CID-SUBSET-CIDSET-001", PROGRAM_CID)]),
}


@pytest.mark.parametrize("name, profile, spoil, resource, expected", SPOILS.values(), ids=SPOILS.keys())
def test_spoiled_font(name, profile, spoil, resource, expected):
    with pikepdf.open(REAL / name) as pdf:
        spoil(pdf)
        out = io.BytesIO()
        pdf.save(out)
    data = out.getvalue()
    # Writing renumbers the objects: the font's id is the written file's.
    with pikepdf.open(io.BytesIO(data)) as saved:
        number, generation = font(saved, resource).objgen
    found = [failure for failure in font_failures(data, profile) if failure not in as_made(name, profile)]
    assert found == [(rule, f"font object {number} {generation} {message}", (number, generation))
                     for rule, message in expected]
