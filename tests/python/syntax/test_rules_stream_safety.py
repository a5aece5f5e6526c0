"""Stream safety end to end: streams with external data, the filters
PDF/A-1 (LZW) and PDF/A-2/3 (a list of names, Crypt only as Identity)
forbid, and signatures: the /ByteRange coverage of the file and the PKCS#7
container (certificates, exactly one signer), with a document signed by a
self-made certificate."""

import shutil
import subprocess
from pathlib import Path

import pytest

from vaskel import validate_pdf_bytes
from pdf_builder import pdfa_builder, pdfua_builder
from report_reading import reported

PROFILES = ["1b", "2b", "3u", "ua1"]
REAL = Path(__file__).resolve().parents[2] / "data" / "real"

EXTERNAL = "STREAM-EXTERNAL-DATA-001"
LZW = ("STREAM-LZW-001", "a parsed stream declares the forbidden LZWDecode filter")
FILTER = ("STREAM-FILTER-001",
          "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including LZWDecode")
BYTERANGE = ("SIGNATURE-BYTERANGE-001",
             "a signature /ByteRange does not cover the complete PDF except for its signature contents")
CERTIFICATE = ("SIGNATURE-CERTIFICATE-001", "a parsed PKCS#7 signature does not contain a signing certificate")
SIGNERS = ("SIGNATURE-SIGNER-COUNT-001", "a parsed PKCS#7 signature does not contain exactly one signer")


def with_objects(profile: str, *bodies: str) -> tuple[bytes, list[int]]:
    builder, catalog = pdfua_builder() if profile == "ua1" else pdfa_builder(int(profile[0]), profile[1])
    numbers = [builder.add(body) for body in bodies]
    return builder.build(catalog), numbers


def stream(entries: str, data: bytes = b"x") -> str:
    return f"<< {entries} /Length {len(data)} >>\nstream\n{data.decode('latin-1')}\nendstream"


# --- external stream data -----------------------------------------------------------------


@pytest.mark.parametrize("profile", PROFILES)
def test_external_data_one_stream(profile):
    data, (number,) = with_objects(profile, stream("/F (data.bin) /FFilter /FlateDecode /FDecodeParms null"))
    found, checks = reported(data, profile, EXTERNAL)
    expected = [(f"stream object {number} 0 contains F, FFilter", (number, 0))]
    assert found == ([] if profile == "ua1" else expected)


def test_external_data_two_streams():
    data, (first, second) = with_objects("2b", stream("/F (a) /FDecodeParms << >>"), stream("/FFilter /LZWDecode"))
    found, checks = reported(data, "2b", EXTERNAL)
    assert found == [(f"stream object {first} 0 contains F, FDecodeParms; stream object {second} 0 contains FFilter",
                      None)]
    assert checks == 2


# --- filters --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "entries, lzw, invalid",
    [
        ("/Filter /FlateDecode", False, False),
        ("/Filter [/ASCII85Decode /LZWDecode]", True, True),
        ("/Filter [[/LZWDecode]]", True, True),
        ("/Filter /Crypt /DecodeParms << /Name /Identity >>", False, False),
        ("/Filter [/FlateDecode /Crypt] /DecodeParms [null << /Name /Identity >>]", False, False),
        ("/Filter /Crypt /DecodeParms << /Name /StdCF >>", False, True),
        ("/Filter /Crypt", False, True),
        ("/Filter /AHx", False, True),  # abbreviations belong to inline images only
        ("/Filter 5", False, True),
        ("/Filter [/DCTDecode /JPXDecode /JBIG2Decode /CCITTFaxDecode /RunLengthDecode /ASCIIHexDecode]", False, False),
    ],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_stream_filters(profile, entries, lzw, invalid):
    data, (number,) = with_objects(profile, stream(entries))
    rule, message = LZW if profile[0] == "1" else FILTER
    fails = lzw if profile[0] == "1" else invalid
    found, _ = reported(data, profile, rule)
    assert found == ([(message, (number, 0))] if fails and profile != "ua1" else [])


def test_real_file_with_lzw_streams():
    # Ghostscript's PDF/A-2b output re-encoded with every filter, LZW among them.
    data = (REAL / "gs-pdfwrite-filters.pdf").read_bytes()
    for profile, (rule, message) in (("1b", LZW), ("2b", FILTER)):
        report = validate_pdf_bytes(data, profile=profile)
        found = [f for f in report.failures if f.rule_id.endswith(rule)]
        assert [f.message for f in found] == [message]
        assert found[0].object_id is None  # two LZW streams


# --- signatures: DER containers built here --------------------------------------------------


def tlv(tag: int, content: bytes) -> bytes:
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


SIGNED_DATA_OID = bytes.fromhex("06092A864886F70D010702")


def pkcs7(*, certificates: bool = True, signers: int = 1) -> bytes:
    signer = tlv(0x30, tlv(0x02, b"\x01"))
    fields = [tlv(0x02, b"\x01"), tlv(0x31, tlv(0x30, tlv(0x06, b"\x2a\x03"))), tlv(0x30, tlv(0x06, b"\x2a\x04"))]
    if certificates:
        fields.append(tlv(0xA0, tlv(0x30, b"\x05\x00")))
    fields.append(tlv(0x31, signer * signers))
    return tlv(0x30, SIGNED_DATA_OID + tlv(0xA0, tlv(0x30, b"".join(fields))))


@pytest.mark.parametrize(
    "contents, expected",
    [
        (pkcs7(), []),
        (pkcs7(signers=2), [SIGNERS]),
        (pkcs7(signers=0), [SIGNERS]),
        (pkcs7(certificates=False), [CERTIFICATE]),
        (pkcs7(certificates=False, signers=3), [CERTIFICATE, SIGNERS]),
        (pkcs7() + b"\0" * 40, []),  # padding after the container
        (b"\x30\x80" + pkcs7()[2:], []),  # indefinite length: not DER, nothing recorded
        (pkcs7()[:-1], []),  # truncated
        (b"\x30\x03\x02\x01\x01", []),
        (tlv(0x30, bytes.fromhex("06092A864886F70D010701") + tlv(0xA0, b"")), []),  # another content type
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b", "3b"])
def test_signature_containers(profile, contents, expected):
    data, (number,) = with_objects(profile, f"<< /Type /Sig /ByteRange [0 0 0 99999999] /Contents <{contents.hex()}> >>")
    for rule, message in (CERTIFICATE, SIGNERS):
        fails = (rule, message) in expected and profile[0] != "1"
        assert reported(data, profile, rule)[0] == ([(message, (number, 0))] if fails else []), rule


@pytest.mark.parametrize(
    "byte_range, covers",
    [
        ("[0 0 0 {n}]", True),
        ("[0 10 20 {rest}]", True),
        ("[0 10 20 {short}]", False),
        ("[10 0 20 {rest}]", False),
        ("[0 20 10 {n}]", False),
        ("[0 0 0]", False),
        ("[0 0 0 -1]", False),
        ("[0 0.0 0 {n}]", False),
        ("(0 0 0 0)", False),
        (None, False),
    ],
)
def test_signature_byte_ranges(byte_range, covers):
    # The file length is known after building; the range is written with
    # fixed-width numbers so that it does not change the length.
    placeholder = "0" * 12
    entry = "" if byte_range is None else f" /ByteRange {byte_range.format(n=placeholder, rest=placeholder, short=placeholder)}"
    data, (number,) = with_objects("2b", f"<< /Type /Sig{entry} /Contents <3000> >>")
    n = len(data)
    if byte_range is not None and "{" in byte_range:
        value = {"{n}": n, "{rest}": n - 20, "{short}": n - 21}[byte_range[byte_range.index("{"):byte_range.index("}") + 1]]
        data = data.replace(placeholder.encode(), b"%012d" % value, 1)
    found, _ = reported(data, "2b", BYTERANGE[0])
    assert found == ([] if covers else [(BYTERANGE[1], (number, 0))])


# --- a document signed with a self-made certificate ------------------------------------------

CONTENTS_SIZE = 8192  # hexadecimal digits reserved for the container


def signed_document(tmp_path: Path, *, shorten: int = 0) -> tuple[bytes, int]:
    """A PDF/A-2b document with a detached PKCS#7 signature made by the
    openssl command over its /ByteRange; `shorten` takes bytes off the end
    of the second range."""
    builder, catalog = pdfa_builder(2, "b", catalog_extra=" /AcroForm << /Fields [900 0 R] /SigFlags 3 >>")
    sig = builder.add(
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"
        f" /ByteRange [0 {'1' * 10} {'2' * 10} {'3' * 10}] /Contents <{'0' * CONTENTS_SIZE}> >>"
    )
    builder.add(f"<< /FT /Sig /T (Signature1) /V {sig} 0 R >>", number=900)
    data = builder.build(catalog)

    start = data.index(b"/Contents <") + len(b"/Contents ")
    end = start + CONTENTS_SIZE + 2
    ranges = b"0 %010d %010d %010d" % (start, end, len(data) - end - shorten)
    data = data.replace(b"0 " + b"1" * 10 + b" " + b"2" * 10 + b" " + b"3" * 10, ranges, 1)

    key, cert, part, der = (tmp_path / name for name in ("key.pem", "cert.pem", "part.bin", "sig.der"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-subj", "/CN=vaskel test", "-days", "2"],
                   check=True, capture_output=True)
    part.write_bytes(data[:start] + data[end:])
    subprocess.run(["openssl", "smime", "-sign", "-binary", "-noattr", "-outform", "DER", "-signer", cert,
                    "-inkey", key, "-in", part, "-out", der], check=True, capture_output=True)
    signature = der.read_bytes().hex().encode()
    assert len(signature) <= CONTENTS_SIZE
    data = data[: start + 1] + signature + data[start + 1 + len(signature):]
    return data, sig


@pytest.mark.skipif(shutil.which("openssl") is None, reason="needs the openssl command")
@pytest.mark.parametrize("shorten, fails", [(0, False), (1, True)])
def test_document_signed_with_a_self_made_certificate(tmp_path, shorten, fails):
    data, sig = signed_document(tmp_path, shorten=shorten)
    assert reported(data, "2b", BYTERANGE[0])[0] == ([(BYTERANGE[1], (sig, 0))] if fails else [])
    for rule, _ in (CERTIFICATE, SIGNERS):
        assert reported(data, "2b", rule)[0] == [], rule
