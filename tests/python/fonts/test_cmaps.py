"""CMaps of composite fonts: embedding, WMode, references, CID ranges, the
document-wide scan of embedded CMap streams, and the CIDSystemInfo of the
CMap against the CIDFont's, as each profile family reports them."""

import zlib

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from pdf_builder import page_document, ref
from report_reading import reported, rule_messages

SHOW = b"BT /F0 12 Tf <0102> Tj ET"
PROFILES = ["1b", "1a", "2b", "3b", "ua1"]
PDFA1 = {"1b", "1a"}
LATER = {"2b", "3b", "ua1"}
PDFA = {"1b", "1a", "2b", "3b"}


def cmap_text(body: str = "", wmode: str = "", header: str = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1)"
              " /Supplement 2 >> def") -> bytes:
    """An embedded CMap: `body` between the usual frame, with a two-byte code space."""
    return (
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        f"{header}\n/CMapName /Test-H def\n{wmode}\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
        f"{body}\n"
        "1 begincidrange\n<0000> <00FF> 1\nendcidrange\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n"
    ).encode()


def embedded_cmap(text: bytes = None, dictionary: str = "/Type /CMap /CMapName /Test-H"
                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>"):
    """An /Encoding entry that refers to an embedded CMap stream."""

    def encoding(builder):
        return ref(builder.add_stream(cmap_text() if text is None else text, dictionary))

    return encoding


def type0(encoding, system_info="/Registry (Adobe) /Ordering (Japan1) /Supplement 2"):
    """A Type0 font with `encoding` (text, or a function of the builder; None
    leaves it out) over a CIDFont with the given CIDSystemInfo."""

    def font(builder):
        descendant = builder.add(
            f"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Test /CIDSystemInfo << {system_info} >> >>"
        )
        entry = encoding(builder) if callable(encoding) else encoding
        encoding_text = "" if entry is None else f" /Encoding {entry}"
        return f"<< /Type /Font /Subtype /Type0 /BaseFont /Test{encoding_text} /DescendantFonts [{ref(descendant)}] >>"

    return font


def document(font, part, content=SHOW, extra=None):
    """A one-page PDF/A document that shows `content` with `font` as /F0; the
    font's object number, and that of `extra(builder)` when given."""
    numbers = []

    def setup(builder):
        numbers.clear()
        numbers.append(builder.add(font(builder)))
        if extra is not None:
            numbers.append(extra(builder))
        return f"<< /Font << /F0 {ref(numbers[0])} >> >>", content

    data, _ = page_document(part, "b", setup)
    return data, numbers


def part_of(profile):
    return 1 if profile in PDFA1 else int(profile[0]) if profile[0] in "23" else 2


def findings(font, profile, rule, **options):
    data, numbers = document(font, part_of(profile), **options)
    return reported(data, profile, rule)[0], numbers


NOT_EMBEDDED = "uses a non-Identity CMap that is not embedded"


@pytest.mark.parametrize(
    "encoding, failing",
    [
        ("/Identity-H", set()),
        ("/Identity-V", set()),
        # Named in ISO 32000-1 Table 118: reported by PDF/A-1 only.
        ("/UniJIS-UCS2-H", PDFA1),
        ("/90pv-RKSJ-H", PDFA1),
        # A predefined resource outside Table 118, an unknown name, another
        # type, or a reference to nothing: reported from PDF/A-2 on.
        ("/GB-H", LATER),
        ("/Foo", LATER),
        ("(Identity-H)", LATER),
        ("999 0 R", LATER),
        (None, set()),
    ],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_cmap_embedding(encoding, failing, profile):
    found, numbers = findings(type0(encoding), profile, "CMAP-EMBEDDING-001")
    expected = [(f"font object {numbers[0]} 0 {NOT_EMBEDDED}", (numbers[0], 0))] if profile in failing else []
    assert found == expected


@pytest.mark.parametrize("profile", PROFILES)
def test_embedded_cmap_named_identity_is_not_checked(profile):
    # Its WMode and its reference would each be findings were it checked.
    text = cmap_text(body="/GB-H usecmap", wmode="/WMode 0 def")
    encoding = embedded_cmap(text, "/Type /CMap /CMapName /Identity-V /WMode 1")
    data, _ = document(type0(encoding), part_of(profile))
    report = validate_pdf_bytes(data, profile=profile)
    assert [f.rule_id for f in report.failures if "CMAP" in f.rule_id or "CID-SYSTEM-INFO" in f.rule_id] == []


@pytest.mark.parametrize(
    "text_wmode, dictionary_wmode, message",
    [
        ("", " /WMode 1", "has embedded CMap WMode 0 but dictionary /WMode 1"),
        ("/WMode 1 def", "", "has embedded CMap WMode 1 but dictionary /WMode 0"),
        ("/WMode -2 def", " /WMode 1", "has embedded CMap WMode -2 but dictionary /WMode 1"),
        ("/WMode 1 def", " /WMode 1", None),
        ("", "", None),
        ("", " /WMode /One", None),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b", "ua1"])
def test_cmap_wmode(text_wmode, dictionary_wmode, message, profile):
    text = cmap_text(wmode=text_wmode)
    dictionary = "/Type /CMap /CMapName /Test-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1)" \
                 f" /Supplement 2 >>{dictionary_wmode}"
    found, numbers = findings(type0(embedded_cmap(text, dictionary)), profile, "CMAP-WMODE-001")
    assert found == ([] if message is None else [(f"font object {numbers[0]} 0 {message}", (numbers[0], 0))])


REFERENCE = "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set"


@pytest.mark.parametrize(
    "usecmap, use_cmap_entry, failing",
    [
        ("/GBK-EUC-H usecmap", "", False),
        ("/Identity-H usecmap", "", False),
        ("/GB-H usecmap", "", True),
        ("", " /UseCMap /GB-H", True),
        ("", " /UseCMap /UniJIS-UCS2-H", False),
        # Both name a CMap outside the set: one finding.
        ("/Mine usecmap", " /UseCMap /GB-H", True),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b", "3b", "ua1"])
def test_cmap_references(usecmap, use_cmap_entry, failing, profile):
    dictionary = "/Type /CMap /CMapName /Test-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1)" \
                 f" /Supplement 2 >>{use_cmap_entry}"
    found, numbers = findings(type0(embedded_cmap(cmap_text(body=usecmap), dictionary)), profile,
                              "CMAP-REFERENCE-001")
    expected = [(f"font object {numbers[0]} 0 {REFERENCE}", (numbers[0], 0))]
    assert found == (expected if failing and profile not in PDFA1 else [])


def test_cmap_reference_through_a_cmap_stream():
    # /UseCMap may be a CMap stream: its /CMapName is the name referred to.
    def encoding(builder):
        base = builder.add_stream(cmap_text(), "/Type /CMap /CMapName /GB-H")
        dictionary = f"/Type /CMap /CMapName /Test-H /UseCMap {ref(base)}"
        return ref(builder.add_stream(cmap_text(), dictionary))

    found, numbers = findings(type0(encoding), "2b", "CMAP-REFERENCE-001")
    assert found == [(f"font object {numbers[0]} 0 {REFERENCE}", (numbers[0], 0))]


OVERSIZED = cmap_text(body="1 begincidrange\n<0000> <00FF> 65500\nendcidrange")


@pytest.mark.parametrize("profile", PROFILES)
def test_cid_range_and_maximal_cid_of_a_used_cmap(profile):
    def encoding(builder):
        return ref(builder.add_stream(OVERSIZED, "/Type /CMap /CMapName /Test-H"))

    data, numbers = document(type0(encoding), part_of(profile))
    font, stream = numbers[0], numbers[0] - 1
    in_pdfa = profile in PDFA
    range_found = reported(data, profile, "CMAP-CID-RANGE-001")[0]
    assert range_found == ([(f"font object {font} 0 uses an embedded CMap with a CID greater than 65,535",
                             (font, 0))] if in_pdfa else [])
    # The stream object comes just before the font: the CIDFont, then the stream.
    assert reported(data, profile, "CMAP-MAX-CID-001")[0] == (
        [(f"embedded CMap stream {stream} 0 contains a CID greater than 65,535", (stream, 0))] if in_pdfa else []
    )


@pytest.mark.parametrize(
    "font, content",
    [
        # No font used at all: the scan still runs.
        (type0("/Identity-H"), b""),
        # A used font whose CMap is another one.
        (type0("/Identity-H"), SHOW),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_unused_cmap_streams_are_scanned(font, content, profile):
    def extra(builder):
        return builder.add_stream(OVERSIZED, "/Type /CMap /CMapName /Unused-H")

    data, numbers = document(font, part_of(profile), content=content, extra=extra)
    stream = numbers[1]
    assert reported(data, profile, "CMAP-MAX-CID-001")[0] == [
        (f"embedded CMap stream {stream} 0 contains a CID greater than 65,535", (stream, 0))
    ]
    assert reported(data, profile, "CMAP-CID-RANGE-001")[0] == []


def test_cmap_stream_without_cmap_name_is_not_scanned():
    def extra(builder):
        return builder.add_stream(OVERSIZED, "/Type /CMap")

    data, _ = document(type0("/Identity-H"), 2, content=b"", extra=extra)
    assert reported(data, "2b", "CMAP-MAX-CID-001")[0] == []


REGISTRY_ONLY = "has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap"
WITH_SUPPLEMENT = "has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and CMap"


@pytest.mark.parametrize(
    "encoding, font_info, pdfa1, later",
    [
        # Embedded CMaps: /CIDSystemInfo of the stream's dictionary.
        (embedded_cmap(), "/Registry (Adobe) /Ordering (Japan1) /Supplement 2", False, False),
        (embedded_cmap(), "/Registry (Adobe) /Ordering (Japan1) /Supplement 4", False, True),
        (embedded_cmap(), "/Registry (Adobe) /Ordering (GB1) /Supplement 0", True, True),
        (embedded_cmap(), "/Registry (Adobe) /Ordering (Japan1)", False, True),
        (embedded_cmap(dictionary="/Type /CMap /CMapName /Test-H"),
         "/Registry (Adobe) /Ordering (Japan1) /Supplement 2", True, True),
        # Predefined CMaps: the resource's own (UniJIS-UCS2-H is Adobe-Japan1-4).
        ("/UniJIS-UCS2-H", "/Registry (Adobe) /Ordering (Japan1) /Supplement 4", False, False),
        ("/UniJIS-UCS2-H", "/Registry (Adobe) /Ordering (Japan1) /Supplement 5", False, True),
        ("/GB-H", "/Registry (Adobe) /Ordering (Japan1) /Supplement 0", True, True),
        # No CMap to compare with: nothing is compared.
        ("/Foo", "/Registry (Adobe) /Ordering (GB1) /Supplement 0", False, False),
        ("/Identity-H", "/Registry (Adobe) /Ordering (GB1) /Supplement 0", False, False),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b", "ua1"])
def test_cid_system_info_of_cmap_and_cidfont(encoding, font_info, pdfa1, later, profile):
    found, numbers = findings(type0(encoding, font_info), profile, "TYPE0-CID-SYSTEM-INFO-001")
    failing, message = (pdfa1, REGISTRY_ONLY) if profile in PDFA1 else (later, WITH_SUPPLEMENT)
    assert found == ([(f"font object {numbers[0]} 0 {message}", (numbers[0], 0))] if failing else [])


@pytest.mark.parametrize("used", [True, False])
def test_cmap_stream_beyond_the_decoded_size_limit(used):
    bomb = zlib.compress(b" " * (2 << 20))

    def encoding(builder):
        return ref(builder.add_stream(bomb, "/Type /CMap /CMapName /Test-H /Filter /FlateDecode"))

    font = type0(encoding) if used else type0("/Identity-H")
    extra = None if used else (lambda builder: builder.add_stream(bomb, "/CMapName /X /Filter /FlateDecode"))
    data, _ = document(font, 2, extra=extra)
    limits = SafetyLimits(max_decoded_stream_size=1 << 20)
    with pytest.raises(SafetyLimitError, match="^embedded font program exceeds the decoded-size limit of 1048576 bytes$"):
        validate_pdf_bytes(data, profile="2b", limits=limits)
    assert validate_pdf_bytes(data, profile="2b") is not None


def test_composite_text_repeated_through_a_form_is_kept_once():
    # A form showing 4,000 bytes with a Type0 font, drawn a hundred times
    # from the same state: its text counts once, as a simple font's does, so
    # a content budget far below a hundred copies of the text is not reached.
    def setup(builder):
        font_number = builder.add(type0("/Identity-H")(builder))
        form = builder.add_stream(
            b"BT /F0 12 Tf <" + b"0102" * 2000 + b"> Tj ET",
            f"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F0 {ref(font_number)} >> >>",
        )
        return f"<< /XObject << /Fm {ref(form)} >> >>", b"/Fm Do " * 100

    data, _ = page_document(2, "b", setup)
    limits = SafetyLimits(max_total_decoded_content_size=60_000)
    limited = validate_pdf_bytes(data, profile="2b", limits=limits)
    assert rule_messages(limited) == rule_messages(validate_pdf_bytes(data, profile="2b"))
