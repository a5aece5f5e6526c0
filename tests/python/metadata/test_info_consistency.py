"""The document information dictionary against its XMP counterparts, a
PDF/A-1 requirement: texts compared exactly, dates by the instant they denote."""

import pytest

from vaskel import validate_pdf_bytes
from pdf_builder import PdfBuilder, _output_intent, _page_tree, pdfa_identification, ref, xmp_packet
from report_reading import object_id, rule_messages

XMP = 'xmlns:xmp="http://ns.adobe.com/xap/1.0/"'
PDF = 'xmlns:pdf="http://ns.adobe.com/pdf/1.3/"'


def document(info: str, *descriptions: str, with_xmp: bool = True, part: int = 1) -> tuple[bytes, int]:
    """A PDF/A document with the /Info dictionary `info`; the first XMP
    description also holds the identification. Returns the bytes and the
    /Info object number."""
    builder = PdfBuilder("1.4" if part == 1 else "1.7")
    catalog = builder.reserve()
    pages = _page_tree(builder, 1)
    metadata = ""
    if with_xmp:
        first, *rest = descriptions or ("",)
        packet = xmp_packet(pdfa_identification(part, "b") + first, *rest)
        metadata = f" /Metadata {ref(builder.add_stream(packet, '/Type /Metadata /Subtype /XML'))}"
    intents = _output_intent(builder)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)}{metadata} /OutputIntents {intents} >>", catalog)
    info_number = builder.add(info)
    return builder.build(catalog, info=info_number), info_number


def info_failures(data: bytes, profile: str = "1b") -> list[tuple[str, str]]:
    return rule_messages(validate_pdf_bytes(data, profile=profile), "-INFO-")


def title(text: str) -> str:
    return f'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">{text}</rdf:li></rdf:Alt></dc:title>'


@pytest.mark.parametrize(
    "info, xmp, expected",
    [
        ("/Title (Report)", title("Report"), []),
        ("/Title (Report)", title("Other"),
         [("PDFA1B-INFO-TITLE-001", "Info Title \"Report\" is not equivalent to dc:title['x-default'] [\"Other\"]")]),
        ("/Title (Report )", title("Report"),
         [("PDFA1B-INFO-TITLE-001", "Info Title \"Report \" is not equivalent to dc:title['x-default'] [\"Report\"]")]),
        ("/Title (a\"b\\\\c\\n)", "",
         [("PDFA1B-INFO-TITLE-001", "Info Title \"a\\\"b\\\\c\\n\" is not equivalent to dc:title['x-default'] []")]),
        ("/Author (A)", "<dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>", []),
        ("/Author (A)", "<dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq></dc:creator>",
         [("PDFA1B-INFO-AUTHOR-001", 'Info Author "A" does not equal the sole dc:creator entry Some(["A", "B"])')]),
        ("/Author (A)", "",
         [("PDFA1B-INFO-AUTHOR-001", 'Info Author "A" does not equal the sole dc:creator entry Some([])')]),
        ("/Subject (S)",
         '<dc:description><rdf:Alt><rdf:li xml:lang="x-default">T</rdf:li></rdf:Alt></dc:description>',
         [("PDFA1B-INFO-SUBJECT-001", "Info Subject \"S\" is not equivalent to dc:description['x-default'] [\"T\"]")]),
        ("/Keywords (k)", f"<pdf:Keywords {PDF}>x</pdf:Keywords>",
         [("PDFA1B-INFO-KEYWORDS-001", 'Info Keywords "k" is not equivalent to pdf:Keywords ["x"]')]),
        ("/Keywords (k)", f"<pdf:Keywords {PDF}>k</pdf:Keywords>", []),
        ("/Creator (c)", f"<xmp:CreatorTool {XMP}>d</xmp:CreatorTool>",
         [("PDFA1B-INFO-CREATOR-001", 'Info Creator "c" is not equivalent to xmp:CreatorTool ["d"]')]),
        ("/Producer (p)", f"<pdf:Producer {PDF}>q</pdf:Producer>",
         [("PDFA1B-INFO-PRODUCER-001", 'Info Producer "p" is not equivalent to pdf:Producer ["q"]')]),
        ("/CreationDate (D:20200102030405+01'00')", f"<xmp:CreateDate {XMP}>2020-01-02T02:04:05Z</xmp:CreateDate>", []),
        ("/CreationDate (D:2020)", f"<xmp:CreateDate {XMP}>2020-01-01T00:00:00Z</xmp:CreateDate>", []),
        ("/CreationDate (D:20200102030405+01'00'')",
         f"<xmp:CreateDate {XMP}>2020-01-02T02:04:05Z</xmp:CreateDate>",
         [("PDFA1B-INFO-CREATIONDATE-001",
           "Info CreationDate \"D:20200102030405+01'00''\" is not equivalent to xmp:CreateDate "
           '["2020-01-02T02:04:05Z"]')]),
        ("/CreationDate (D:20200102030405+25'00')", f"<xmp:CreateDate {XMP}>2020-01-02T03:04:05Z</xmp:CreateDate>", []),
        ("/CreationDate (D:15000301)", f"<xmp:CreateDate {XMP}>1500-03-01T00:00:00Z</xmp:CreateDate>",
         [("PDFA1B-INFO-CREATIONDATE-001",
           'Info CreationDate "D:15000301" is not equivalent to xmp:CreateDate ["1500-03-01T00:00:00Z"]')]),
        ("/CreationDate (D:2020)", "", []),  # no xmp:CreateDate: nothing to compare
        ("/ModDate (D:20210101)", f"<xmp:ModifyDate {XMP}>2021-01-02T00:00:00Z</xmp:ModifyDate>",
         [("PDFA1B-INFO-MODDATE-001",
           'Info ModDate "D:20210101" is not equivalent to xmp:ModifyDate ["2021-01-02T00:00:00Z"]')]),
        ("/Title (Report) /Author (A)", "",
         [("PDFA1B-INFO-AUTHOR-001", 'Info Author "A" does not equal the sole dc:creator entry Some([])'),
          ("PDFA1B-INFO-TITLE-001", "Info Title \"Report\" is not equivalent to dc:title['x-default'] []")]),
    ],
)
def test_info_entries_against_xmp(info, xmp, expected):
    data, _ = document(f"<< {info} >>", xmp)
    assert info_failures(data) == expected


def test_without_xmp_the_texts_fail_and_no_date_rule_runs():
    data, number = document("<< /Title (Report) /Author (A) /CreationDate (D:2020) /ModDate (D:2020) >>", with_xmp=False)
    report = validate_pdf_bytes(data, profile="1b")
    assert rule_messages(report, "-INFO-") == [
        ("PDFA1B-INFO-AUTHOR-001", 'Info Author "A" does not equal the sole dc:creator entry None'),
        ("PDFA1B-INFO-TITLE-001", "Info Title \"Report\" is not equivalent to dc:title['x-default'] []"),
    ]
    for failure in report.failures:
        if "-INFO-" in failure.rule_id:
            assert object_id(failure) == (number, 0)
            assert failure.category.value == "metadata"


def test_only_pdfa1_compares_the_information_dictionary():
    data, _ = document("<< /Title (Report) >>", title("Other"), part=2)
    assert rule_messages(validate_pdf_bytes(data, profile="2b"), "-INFO-") == []


@pytest.mark.parametrize(
    "create_date, modify_date, expected",
    [
        # The CreateDate value is not a date: only the modification date is compared.
        ("2020/01/01", "2021-01-02T00:00:00Z", ["PDFA1B-INFO-MODDATE-001"]),
        # The ModifyDate value is not a date: only the creation date is compared.
        ("2021-01-02T00:00:00Z", "2020/01/01", ["PDFA1B-INFO-CREATIONDATE-001"]),
        ("2020/01/01", "2020/01/01", []),
    ],
)
def test_date_rules_skip_values_that_are_not_dates(create_date, modify_date, expected):
    dates = f"<xmp:CreateDate {XMP}>{create_date}</xmp:CreateDate><xmp:ModifyDate {XMP}>{modify_date}</xmp:ModifyDate>"
    data, _ = document("<< /CreationDate (D:20210101) /ModDate (D:20210101) >>", dates)
    assert [rule for rule, _ in info_failures(data)] == expected

