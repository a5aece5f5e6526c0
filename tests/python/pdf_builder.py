"""A small PDF writer for the tests.

Objects are given as raw bytes, so a test can write broken syntax on purpose;
the builder numbers the objects, computes their offsets and writes the
cross-reference section (a classic table, or a cross-reference stream with
optional object streams) and the trailer.

Helpers build the documents most tests start from: ``minimal_pdf()``,
``pdfa_document(part, conformance)``, ``pdfua_document()`` and
``large_document(...)``. Each helper has a ``*_builder`` variant returning the
builder, so a test can change one fact before calling ``build``.
"""

from __future__ import annotations

import struct
import zlib

BINARY_COMMENT = b"%\xe2\xe3\xcf\xd3\n"
FILE_ID = b"<8C2B6E5A1F0D4C3B9A7E6D5C4B3A2910>"


def _bytes(value: bytes | str) -> bytes:
    return value.encode("latin-1") if isinstance(value, str) else value


def ref(number: int, generation: int = 0) -> str:
    """An indirect reference: ``"N G R"``."""
    return f"{number} {generation} R"


class PdfBuilder:
    """Collects objects and writes them as one PDF file."""

    def __init__(self, version: str = "1.7", *, binary_comment: bool = True, header: bytes | None = None):
        # `header` replaces the whole header (version line and binary comment).
        if header is None:
            header = b"%PDF-" + version.encode("ascii") + b"\n" + (BINARY_COMMENT if binary_comment else b"")
        self.header = header
        self._objects: dict[int, tuple[int, bytes | None, bytes]] = {}  # number -> (generation, body, text)
        self._next = 1

    def reserve(self) -> int:
        """A fresh object number, for objects that refer to each other."""
        number = self._next
        self._next += 1
        return number

    def add(self, body: bytes | str, number: int | None = None, generation: int = 0) -> int:
        """Adds ``N G obj <body> endobj`` and returns its number."""
        number = self._number(number)
        body = _bytes(body)
        text = b"%d %d obj\n" % (number, generation) + body + b"\nendobj\n"
        self._objects[number] = (generation, body, text)
        return number

    def add_raw(self, text: bytes | str, number: int | None = None, generation: int = 0) -> int:
        """Adds bytes verbatim; the cross-reference entry points at their start."""
        number = self._number(number)
        self._objects[number] = (generation, None, _bytes(text))
        return number

    def add_stream(
        self,
        data: bytes | str,
        dictionary: bytes | str = b"",
        *,
        number: int | None = None,
        compress: bool = False,
        length: int | None = None,
    ) -> int:
        """Adds a stream; ``compress`` applies FlateDecode, ``length`` overrides /Length."""
        data = _bytes(data)
        dictionary = _bytes(dictionary)
        if compress:
            data = zlib.compress(data)
            dictionary += b" /Filter /FlateDecode"
        declared = len(data) if length is None else length
        body = b"<< " + dictionary + b" /Length %d >>\nstream\n" % declared + data + b"\nendstream"
        return self.add(body, number)

    def _number(self, number: int | None) -> int:
        if number is None:
            return self.reserve()
        self._next = max(self._next, number + 1)
        return number

    def build(
        self,
        root: int,
        *,
        info: int | None = None,
        file_id: bool = True,
        trailer_extra: bytes | str = b"",
        xref_stream: bool = False,
        object_stream: list[int] | tuple[int, ...] = (),
    ) -> bytes:
        """Writes the file.

        ``object_stream`` lists objects placed in one Flate-compressed object
        stream; it needs ``xref_stream``, which writes a Flate-compressed
        cross-reference stream instead of a table.
        """
        if object_stream and not xref_stream:
            raise ValueError("object streams need a cross-reference stream")
        trailer = b"/Root " + _bytes(ref(root))
        if info is not None:
            trailer += b" /Info " + _bytes(ref(info))
        if file_id:
            trailer += b" /ID [" + FILE_ID + b" " + FILE_ID + b"]"
        if trailer_extra:
            trailer += b" " + _bytes(trailer_extra)

        out = bytearray(self.header)
        entries: dict[int, tuple[int, int, int]] = {}  # number -> (type, field2, field3)
        objects = dict(self._objects)
        if object_stream:
            stream_number = self.reserve()
            members = [(n, objects.pop(n)[1]) for n in object_stream]
            offsets, parts, position = [], [], 0
            for index, (number, body) in enumerate(members):
                offsets.append(b"%d %d" % (number, position))
                parts.append(body + b"\n")
                position += len(body) + 1
                entries[number] = (2, stream_number, index)
            head = b" ".join(offsets) + b"\n"
            data = zlib.compress(head + b"".join(parts))
            body = (
                b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                % (len(members), len(head), len(data))
                + data
                + b"\nendstream"
            )
            objects[stream_number] = (0, body, b"%d 0 obj\n" % stream_number + body + b"\nendobj\n")

        for number in sorted(objects):
            generation, _, text = objects[number]
            entries[number] = (1, len(out), generation)
            out += text

        if xref_stream:
            xref_number = max([*entries, self._next - 1]) + 1
            entries[xref_number] = (1, len(out), 0)
            size = xref_number + 1
            rows = bytearray()
            for number in range(size):
                kind, field2, field3 = entries.get(number, (0, 0, 65535 if number == 0 else 0))
                rows += struct.pack(">BIH", kind, field2, field3)
            data = zlib.compress(bytes(rows))
            start = len(out)
            out += (
                b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Filter /FlateDecode /Length %d "
                % (xref_number, size, len(data))
                + trailer
                + b" >>\nstream\n"
                + data
                + b"\nendstream\nendobj\n"
            )
        else:
            size = max(entries, default=0) + 1
            start = len(out)
            out += b"xref\n0 %d\n" % size
            for number in range(size):
                if number in entries:
                    _, offset, generation = entries[number]
                    out += b"%010d %05d n\r\n" % (offset, generation)
                else:
                    out += b"0000000000 %05d f\r\n" % (65535 if number == 0 else 1)
            out += b"trailer\n<< /Size %d " % size + trailer + b" >>\n"
        out += b"startxref\n%d\n%%%%EOF\n" % start
        return bytes(out)


# ---------------------------------------------------------------------------
# Building blocks


def xmp_packet(*descriptions: str) -> bytes:
    """An XMP packet with one rdf:Description per argument (inner XML)."""
    body = "".join(
        '<rdf:Description rdf:about=""\n'
        ' xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"\n'
        ' xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/"\n'
        ' xmlns:dc="http://purl.org/dc/elements/1.1/">\n' + d + "\n</rdf:Description>\n"
        for d in descriptions
    )
    return (
        '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
        '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
        + body
        + "</rdf:RDF>\n</x:xmpmeta>\n"
        + '<?xpacket end="w"?>'
    ).encode("utf-8")


def pdfa_identification(part: int, conformance: str) -> str:
    return f"<pdfaid:part>{part}</pdfaid:part>\n<pdfaid:conformance>{conformance.upper()}</pdfaid:conformance>"


def icc_profile(color_space: bytes = b"RGB ", device_class: bytes = b"mntr", version: tuple[int, int] = (2, 0x10)) -> bytes:
    """A tag-less ICC profile: a well-formed 128-byte header and a zero tag count."""
    header = bytearray(128)
    struct.pack_into(">I", header, 0, 132)
    header[8], header[9] = version
    header[12:16] = device_class
    header[16:20] = color_space
    header[20:24] = b"XYZ "
    struct.pack_into(">6H", header, 24, 2024, 1, 1, 0, 0, 0)
    header[36:40] = b"acsp"
    struct.pack_into(">3i", header, 68, 0xF6D6, 0x10000, 0xD32D)  # D50 illuminant
    return bytes(header) + b"\0\0\0\0"


def _page_tree(builder: PdfBuilder, pages: int, page_extra: str = "") -> int:
    """Pages object with `pages` empty pages; returns the Pages number."""
    pages_number = builder.reserve()
    kids = [
        builder.add(f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792] /Resources << >>{page_extra} >>")
        for _ in range(pages)
    ]
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {pages} >>", pages_number)
    return pages_number


# ---------------------------------------------------------------------------
# Documents


def minimal_builder(version: str = "1.7", *, binary_comment: bool = True) -> tuple[PdfBuilder, int]:
    """Catalog, page tree and one empty page; returns (builder, catalog number)."""
    builder = PdfBuilder(version, binary_comment=binary_comment)
    catalog = builder.reserve()
    pages = _page_tree(builder, 1)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} >>", catalog)
    return builder, catalog


def minimal_pdf(version: str = "1.7", *, binary_comment: bool = True, **build_options) -> bytes:
    """Three objects: catalog (1), pages, one empty page. No metadata."""
    builder, catalog = minimal_builder(version, binary_comment=binary_comment)
    return builder.build(catalog, **build_options)


def _output_intent(builder: PdfBuilder, subtype: str = "GTS_PDFA1") -> str:
    profile = builder.add_stream(icc_profile(), "/N 3")
    return (
        f"[<< /Type /OutputIntent /S /{subtype} /OutputConditionIdentifier (sRGB IEC61966-2.1)"
        f" /Info (sRGB IEC61966-2.1) /DestOutputProfile {ref(profile)} >>]"
    )


# Level A asks for a tagged document: marked, with a (here empty) structure tree.
LEVEL_A_TAGGING = " /MarkInfo << /Marked true >> /StructTreeRoot << /Type /StructTreeRoot /K [] >>"


def pdfa_builder(part: int = 2, conformance: str = "b", *, catalog_extra: str = "") -> tuple[PdfBuilder, int]:
    """A minimal PDF/A document of the given part and level."""
    builder = PdfBuilder("1.4" if part == 1 else "1.7")
    catalog = builder.reserve()
    pages = _page_tree(builder, 1)
    metadata = builder.add_stream(xmp_packet(pdfa_identification(part, conformance)), "/Type /Metadata /Subtype /XML")
    intents = _output_intent(builder)
    builder.add(
        f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents {intents}"
        f"{LEVEL_A_TAGGING if conformance == 'a' else ''}{catalog_extra} >>",
        catalog,
    )
    return builder, catalog


def pdfa_document(part: int = 2, conformance: str = "b", **build_options) -> bytes:
    builder, catalog = pdfa_builder(part, conformance)
    return builder.build(catalog, **build_options)


def pdfua_builder(title: str = "Test document") -> tuple[PdfBuilder, int]:
    """A minimal tagged PDF/UA-1 document with a title and a language."""
    builder = PdfBuilder("1.7")
    catalog = builder.reserve()
    struct_root = builder.reserve()
    pages = _page_tree(builder, 1, " /Tabs /S /StructParents 0")
    document = builder.add(f"<< /Type /StructElem /S /Document /P {ref(struct_root)} /K [] >>")
    parent_tree = builder.add("<< /Nums [0 []] >>")
    builder.add(
        f"<< /Type /StructTreeRoot /K [{ref(document)}] /ParentTree {ref(parent_tree)} /ParentTreeNextKey 1 >>",
        struct_root,
    )
    xmp = xmp_packet(
        "<pdfuaid:part>1</pdfuaid:part>\n"
        f'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">{title}</rdf:li></rdf:Alt></dc:title>'
    )
    metadata = builder.add_stream(xmp, "/Type /Metadata /Subtype /XML")
    builder.add(
        f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /StructTreeRoot {ref(struct_root)}"
        " /MarkInfo << /Marked true >> /ViewerPreferences << /DisplayDocTitle true >> /Lang (en-US) >>",
        catalog,
    )
    return builder, catalog


def pdfua_document(**build_options) -> bytes:
    builder, catalog = pdfua_builder()
    return builder.build(catalog, **build_options)


def page_document(part, level, setup, *, intent="GTS_PDFA1", pages=1, page_extra="", output_space=b"RGB "):
    """A PDF/A document whose pages share the resources and content that
    `setup(builder)` returns; `intent` None leaves out the output intent; `page_extra`, text
    or a function of the builder called after `setup`, ends each page."""
    builder = PdfBuilder("1.4" if part == 1 else "1.7")
    catalog = builder.reserve()
    pages_number = builder.reserve()
    resources, content = setup(builder)
    if callable(page_extra):
        page_extra = page_extra(builder)
    stream = builder.add_stream(content)
    kids = [
        builder.add(
            f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792] /Resources {resources}"
            f" /Contents {ref(stream)}{page_extra} >>"
        )
        for _ in range(pages)
    ]
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {pages} >>", pages_number)
    metadata = builder.add_stream(xmp_packet(pdfa_identification(part, level)), "/Type /Metadata /Subtype /XML")
    intents = ""
    if intent is not None:
        profile = builder.add_stream(icc_profile(output_space, b"prtr"), "/N 3")
        intents = f" /OutputIntents [<< /Type /OutputIntent /S /{intent} /DestOutputProfile {ref(profile)} >>]"
    builder.add(f"<< /Type /Catalog /Pages {ref(pages_number)} /Metadata {ref(metadata)}{intents} >>", catalog)
    return builder.build(catalog), kids


def large_document(pages: int = 200, content_repeats: int = 2000, filler_objects: int = 0) -> bytes:
    """Many pages, each with a long Flate-compressed content stream, plus
    optional small filler objects; used where a validation must take a while."""
    builder = PdfBuilder("1.7")
    catalog = builder.reserve()
    pages_number = builder.reserve()
    kids = []
    for index in range(pages):
        # Slightly different content per page so that no two streams are equal.
        content = (f"q 1 0 0 1 {index} 0 cm\n" + "0 0 m 100 100 l S\n" * content_repeats + "Q\n").encode("ascii")
        stream = builder.add_stream(content, compress=True)
        kids.append(
            builder.add(
                f"<< /Type /Page /Parent {ref(pages_number)} /MediaBox [0 0 612 792] /Resources << >>"
                f" /Contents {ref(stream)} >>"
            )
        )
    for index in range(filler_objects):
        builder.add(f"<< /Filler {index} /Text (filler object {index}) >>")
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {pages} >>", pages_number)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages_number)} >>", catalog)
    return builder.build(catalog)


# ---------------------------------------------------------------------------
# Decompression bombs

BOMB_KINDS = ("content", "icc", "xmp", "font", "object_stream")


def zeros_flate(size: int, prefix: bytes = b"") -> bytes:
    """`prefix` followed by zeros up to `size` bytes, Flate at level 9
    (about a thousandth of `size`), compressed a mebibyte at a time."""
    compressor = zlib.compressobj(9)
    parts = [compressor.compress(prefix)]
    remaining = size - len(prefix)
    chunk = bytes(1 << 20)
    while remaining > 0:
        take = min(remaining, len(chunk))
        parts.append(compressor.compress(chunk[:take]))
        remaining -= take
    parts.append(compressor.flush())
    return b"".join(parts)


def _flate_stream(builder: PdfBuilder, data: bytes, dictionary: str = "") -> int:
    return builder.add_stream(data, dictionary + " /Filter /FlateDecode")


def _object_stream_bomb(data: bytes) -> bytes:
    """The catalog inside an object stream whose Flate data is `data`; the
    rest as plain objects with a cross-reference stream. Written by hand
    because PdfBuilder compresses object streams itself."""
    out = bytearray(b"%PDF-1.7\n" + BINARY_COMMENT)
    offsets = {}

    def add(number: int, body: bytes) -> None:
        offsets[number] = len(out)
        out.extend(b"%d 0 obj\n" % number + body + b"\nendobj\n")

    add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>")
    add(4, b"<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
    xref_number = 5
    offsets[xref_number] = len(out)
    rows = bytearray()
    for number in range(xref_number + 1):
        if number == 0:
            rows += struct.pack(">BIH", 0, 0, 65535)
        elif number == 1:
            rows += struct.pack(">BIH", 2, 4, 0)  # in object stream 4, index 0
        else:
            rows += struct.pack(">BIH", 1, offsets[number], 0)
    table = zlib.compress(bytes(rows))
    out.extend(
        b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /ID [%s %s] /Filter /FlateDecode /Length %d >>\nstream\n"
        % (xref_number, xref_number + 1, FILE_ID, FILE_ID, len(table))
        + table
        + b"\nendstream\nendobj\n"
    )
    out.extend(b"startxref\n%d\n%%%%EOF\n" % offsets[xref_number])
    return bytes(out)


def decompression_bomb(kind: str, inflated_size: int) -> bytes:
    """A PDF/A-2b document in which one stream of the given kind inflates to
    `inflated_size` bytes (mostly zeros): the page's content stream, the
    output intent's ICC profile, the metadata stream, the embedded program of
    a font the page shows text with, or the object stream holding the
    catalog."""
    if kind == "object_stream":
        return _object_stream_bomb(zeros_flate(inflated_size, b"1 0\n<< /Type /Catalog /Pages 2 0 R >>\n"))
    builder = PdfBuilder("1.7")
    catalog = builder.reserve()
    pages = builder.reserve()
    if kind == "xmp":
        metadata = _flate_stream(builder, zeros_flate(inflated_size, b"<?xpacket "), "/Type /Metadata /Subtype /XML")
    else:
        metadata = builder.add_stream(xmp_packet(pdfa_identification(2, "b")), "/Type /Metadata /Subtype /XML")
    if kind == "icc":
        profile = _flate_stream(builder, zeros_flate(inflated_size, icc_profile()), "/N 3")
    else:
        profile = builder.add_stream(icc_profile(), "/N 3")
    resources = ""
    if kind == "font":
        program = _flate_stream(builder, zeros_flate(inflated_size, b"\0\1\0\0"))
        descriptor = builder.add(
            "<< /Type /FontDescriptor /FontName /Bomb /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
            f" /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 {ref(program)} >>"
        )
        font = builder.add(
            "<< /Type /Font /Subtype /TrueType /BaseFont /Bomb /FirstChar 65 /LastChar 65 /Widths [500]"
            f" /Encoding /WinAnsiEncoding /FontDescriptor {ref(descriptor)} >>"
        )
        resources = f"/Font << /F1 {ref(font)} >>"
    if kind == "content":
        contents = _flate_stream(builder, zeros_flate(inflated_size, b"q 0 0 m 10 10 l S Q\n"))
    else:
        contents = builder.add_stream(b"BT /F1 12 Tf 72 720 Td (A) Tj ET" if kind == "font" else b"0 0 m 10 10 l S")
    page = builder.add(
        f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Resources << {resources} >>"
        f" /Contents {ref(contents)} >>"
    )
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    builder.add(
        f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents [<< /Type /OutputIntent"
        f" /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) /DestOutputProfile {ref(profile)} >>] >>",
        catalog,
    )
    return builder.build(catalog)
