"""Differential test of the PDF object reader against qpdf (through pikepdf).

`vaskel_pdf_dump` prints our reader's view of a document as JSON; for every
PDF under tests/data the object table (ids, types, values), the trailer and
the decoded streams must match what qpdf reads from the same file. Strings
are compared by their bytes (qpdf does not keep whether a string was
written in hexadecimal), reals as 32-bit values.
"""

import ctypes
import functools
import json
import os
import subprocess
from decimal import Decimal
from pathlib import Path

import pytest

pikepdf = pytest.importorskip("pikepdf", reason="pikepdf (qpdf) is the oracle this test compares with")

REPO = Path(__file__).resolve().parents[3]
DUMP = Path(os.environ.get("VASKEL_BUILD_DIR", REPO / "build")) / "vaskel_pdf_dump"
if not DUMP.is_file():
    pytest.skip(f"{DUMP} is not built (set VASKEL_BUILD_DIR to the CMake build tree)", allow_module_level=True)

DOCUMENTS = sorted((REPO / "tests" / "data").rglob("*.pdf"))

# Filters both readers decode; streams with any other filter (image codecs)
# are compared by their raw bytes only, as part of the object values.
DECODED_FILTERS = {"/FlateDecode", "/LZWDecode", "/ASCIIHexDecode", "/ASCII85Decode", "/RunLengthDecode"}


def f32(value):
    """The value as a 32-bit real, which is how our reader keeps reals."""
    return ctypes.c_float(float(value)).value


# Both readers' objects are brought to one plain form: None for null, a
# (type, value) pair for scalars and references, lists for arrays and
# {key bytes: value} for dictionaries. A later duplicate key replaces an
# earlier one. qpdf treats a key whose value is null as absent, and so a
# key whose value refers to a missing or null object: the dictionary form
# of our objects leaves those out too (`void` holds such references).


def ours(v, void=frozenset()):
    t = v["t"]
    if t == "null":
        return None
    if t in ("bool", "int"):
        return (t, v["v"])
    if t == "real":
        return ("real", f32(v["v"]))
    if t in ("name", "string"):
        return (t, bytes.fromhex(v["v"]))
    if t == "ref":
        return ("ref", tuple(v["v"]))
    if t == "array":
        return [ours(item, void) for item in v["v"]]
    entries = {bytes.fromhex(key): ours(value, void) for key, value in (v["v"] if t == "dict" else v["dict"])}
    entries = {key: value for key, value in entries.items() if value is not None and not is_void(value, void)}
    return ("stream", entries, bytes.fromhex(v["raw"])) if t == "stream" else entries


def is_void(value, void):
    return isinstance(value, tuple) and value in void


def void_references(document):
    """References that qpdf resolves to null: to objects missing from the table or null there."""
    present = {tuple(o["id"]) for o in document["objects"] if o["value"]["t"] != "null"}
    found = set()

    def walk(v):
        if v["t"] == "ref" and tuple(v["v"]) not in present:
            found.add(("ref", tuple(v["v"])))
        elif v["t"] == "array":
            for item in v["v"]:
                walk(item)
        elif v["t"] in ("dict", "stream"):
            for _, value in v["v"] if v["t"] == "dict" else v["dict"]:
                walk(value)

    walk(document["trailer"])
    for o in document["objects"]:
        walk(o["value"])
    return frozenset(found)


def theirs(o, top_level=False):
    # pikepdf hands out top-level scalars as Python values.
    if o is None:
        return None
    if isinstance(o, bool):
        return ("bool", o)
    if isinstance(o, int):
        return ("int", o)
    if isinstance(o, Decimal):
        return ("real", f32(o))
    if o.is_indirect and not top_level:
        return ("ref", o.objgen)
    kind = o._type_code
    T = pikepdf.ObjectType
    if kind == T.null:
        return None
    if kind == T.boolean:
        return ("bool", bool(o))
    if kind == T.integer:
        return ("int", int(o))
    if kind == T.real:
        return ("real", f32(o._get_real_value()))
    if kind == T.name_:
        return ("name", str(o)[1:].encode())
    if kind == T.string:
        return ("string", bytes(o))
    if kind == T.array:
        return [theirs(o.get_raw(pikepdf.NamePath[i])) for i in range(len(o))]
    if kind == T.stream:
        return ("stream", theirs(o.stream_dict, top_level=True), o.read_raw_bytes())
    entries = {key[1:].encode(): theirs(o.get_raw(key)) for key in o.keys()}
    return {key: value for key, value in entries.items() if value is not None}


def shorten(value, limit=300):
    text = repr(value)
    return text if len(text) <= limit else f"{text[:limit]}... ({len(text)} characters)"


@functools.cache
def opened(path):
    """qpdf's document as read (no inherited page attributes pushed down to
    the pages) and whether qpdf had to repair it."""
    pdf = pikepdf.open(path, inherit_page_attributes=False)
    return pdf, bool(pdf.get_warnings())


def oracle(path):
    return opened(path)[0]


@functools.cache
def dump(path):
    run = subprocess.run([DUMP, path], capture_output=True, check=False)
    if run.returncode != 0:
        reason = run.stderr.decode(errors="replace").strip()
        # A damaged file that qpdf had to repair may be refused by our strict
        # reader; a file qpdf reads without complaint must load.
        if opened(path)[1]:
            pytest.skip(f"damaged file, refused by our strict reader: {reason}")
        pytest.fail(f"our reader refused {path.name}, which qpdf reads without warnings: {reason}")
    return json.loads(run.stdout)


def filter_names(stream):
    names = stream.stream_dict.get("/Filter")
    if names is None:
        return []
    return [str(n) for n in names] if isinstance(names, pikepdf.Array) else [str(names)]


@pytest.mark.parametrize("path", DOCUMENTS, ids=lambda p: str(p.relative_to(REPO / "tests" / "data")))
def test_header_and_trailer_agree(path):
    ours_doc, pdf = dump(path), oracle(path)
    assert ours_doc["version"] == pdf.pdf_version
    our_trailer = ours(ours_doc["trailer"], void_references(ours_doc))
    their_trailer = theirs(pdf.trailer, top_level=True)
    keys = (b"Root", b"Info", b"ID", b"Encrypt", b"Size")
    assert {k: our_trailer.get(k) for k in keys} == {k: their_trailer.get(k) for k in keys}


@pytest.mark.parametrize("path", DOCUMENTS, ids=lambda p: str(p.relative_to(REPO / "tests" / "data")))
def test_object_table_agrees(path):
    ours_doc, pdf = dump(path), oracle(path)
    our_ids = [tuple(o["id"]) for o in ours_doc["objects"]]
    # Compare with the objects qpdf found in the cross-reference data, not
    # the null objects it makes up for references to missing objects.
    assert our_ids == sorted(id_ for id_, entry in pdf.get_xref_table().items() if entry.type != 0)
    void = void_references(ours_doc)
    differing = []
    for id_, o in zip(our_ids, ours_doc["objects"]):
        mine, expected = ours(o["value"], void), theirs(pdf.get_object(id_), top_level=True)
        if mine != expected:
            differing.append(f"{id_}: ours {shorten(mine)} != qpdf {shorten(expected)}")
    assert differing == []


@pytest.mark.parametrize("path", DOCUMENTS, ids=lambda p: str(p.relative_to(REPO / "tests" / "data")))
def test_decoded_streams_agree(path):
    ours_doc, pdf = dump(path), oracle(path)
    differing = []
    for o in ours_doc["objects"]:
        stream = pdf.get_object(tuple(o["id"]))
        if o["stream"] is None or not set(filter_names(stream)) <= DECODED_FILTERS:
            continue
        try:
            expected = stream.read_bytes(decode_level=pikepdf.StreamDecodeLevel.specialized)
        except pikepdf.PdfError as error:
            expected = f"qpdf cannot decode it: {error}"
        got = o["stream"] if isinstance(o["stream"], dict) else bytes.fromhex(o["stream"])
        both_failed = isinstance(got, dict) and isinstance(expected, str)
        if got != expected and not both_failed:
            id_ = tuple(o["id"])
            differing.append(f"{id_} {filter_names(stream)}: ours {shorten(got)} != qpdf {shorten(expected)}")
    assert differing == []


# ---------------------------------------------------------------------------
# Unreadable cross-reference data: our tolerant reader rebuilds the table from
# the object headers and must find the objects qpdf reads from the intact file.

DAMAGES = {
    "wrong startxref": lambda data: data[: data.rindex(b"startxref")] + b"startxref\n7\n%%EOF\n",
    "no startxref": lambda data: data[: data.rindex(b"startxref")],
}
REBUILT = [REPO / "tests" / "data" / "real" / name for name in ("lo-writer-plain.pdf", "gs-pdfwrite.pdf", "lo-writer-pdfua-objstm.pdf")]


@pytest.mark.parametrize("damage", DAMAGES)
@pytest.mark.parametrize("source", REBUILT, ids=lambda p: p.name)
def test_rebuilt_table_agrees(tmp_path, source, damage):
    path = tmp_path / source.name
    path.write_bytes(DAMAGES[damage](source.read_bytes()))
    assert subprocess.run([DUMP, path], capture_output=True).returncode == 1, "strict reading must fail"
    run = subprocess.run([DUMP, "--tolerant", path], capture_output=True, check=True)
    ours_doc = json.loads(run.stdout)
    pdf = oracle(source)
    our_ids = [tuple(o["id"]) for o in ours_doc["objects"]]
    assert our_ids == sorted(id_ for id_, entry in pdf.get_xref_table().items() if entry.type != 0)
    void = void_references(ours_doc)
    differing = [
        id_
        for id_, o in zip(our_ids, ours_doc["objects"])
        if ours(o["value"], void) != theirs(pdf.get_object(id_), top_level=True)
    ]
    assert differing == []
