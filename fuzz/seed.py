"""Copies the seed inputs of one fuzz target into its corpus directory.

PDF seeds are the test fixtures and examples; the validate target's inputs
start with one byte that picks the profile, so each PDF is copied with a few
of them. The xmp target takes fuzz/seeds/xmp/, and the XMP packets found in
the fixtures' uncompressed metadata streams; the content target takes
fuzz/seeds/content/; the font target takes the font programs of
tests/data/fonts/ and the decoded font programs of the fixtures (read with
pikepdf); the cmap target takes fuzz/seeds/cmap/, the decoded CMap and
ToUnicode streams of the fixtures, and the smaller predefined CMap resources
that poppler-data installs."""

import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
MAX_SEED = 1 << 20
# None of the profiles (0..8), a PDF/A-1, PDF/A-2, PDF/A-3 and PDF/UA one, and the declared profile (9).
PROFILE_BYTES = (0, 2, 5, 8, 9)


def pdf_files():
    patterns = ("tests/data/**/*.pdf", "tests/cpp/data/**/*.pdf", "examples/*.pdf")
    for pattern in patterns:
        for path in sorted(ROOT.glob(pattern)):
            if path.stat().st_size <= MAX_SEED:
                yield path.read_bytes()


def xmp_packets():
    for path in sorted((ROOT / "fuzz/seeds/xmp").glob("*")):
        yield path.read_bytes()
    for data in pdf_files():
        for match in re.finditer(rb"<\?xpacket begin.*?<\?xpacket end[^>]*>", data, re.S):
            yield match.group(0)


def font_programs():
    import io

    import pikepdf

    for data in pdf_files():
        try:
            with pikepdf.open(io.BytesIO(data)) as pdf:
                for item in pdf.objects:
                    if not isinstance(item, pikepdf.Dictionary) or item.get("/Type") != "/FontDescriptor":
                        continue
                    for key in ("/FontFile", "/FontFile2", "/FontFile3"):
                        program = item.get(key)
                        if isinstance(program, pikepdf.Stream):
                            yield program.read_bytes()
        except Exception:  # a fixture that is broken on purpose, or a program that does not decode
            continue


CMAP_RESOURCES = pathlib.Path("/usr/share/poppler/cMap")
MAX_CMAP_SEED = 1 << 16


def cmaps():
    import io

    import pikepdf

    for path in sorted((ROOT / "fuzz/seeds/cmap").glob("*")):
        yield path.read_bytes()
    for data in pdf_files():
        try:
            with pikepdf.open(io.BytesIO(data)) as pdf:
                for item in pdf.objects:
                    if isinstance(item, pikepdf.Stream) and "/CMapName" in item.stream_dict:
                        yield item.read_bytes()
                    elif isinstance(item, pikepdf.Dictionary) and isinstance(item.get("/ToUnicode"), pikepdf.Stream):
                        yield item.ToUnicode.read_bytes()
        except Exception:  # a fixture that is broken on purpose, or a stream that does not decode
            continue
    for path in sorted(CMAP_RESOURCES.rglob("*")):
        if path.is_file() and path.stat().st_size <= MAX_CMAP_SEED:
            yield path.read_bytes()


def font_fixtures():
    for pattern in ("tests/data/fonts/*.cff", "tests/data/fonts/*.otf"):
        for path in sorted(ROOT.glob(pattern)):
            yield path.read_bytes()


def seeds(target):
    if target == "font":
        yield from font_fixtures()
        yield from font_programs()
    elif target == "cmap":
        yield from cmaps()
    elif target == "xmp":
        yield from xmp_packets()
    elif target == "content":
        for path in sorted((ROOT / "fuzz/seeds/content").glob("*")):
            yield path.read_bytes()
    elif target == "validate":
        for data in pdf_files():
            for byte in PROFILE_BYTES:
                yield bytes([byte]) + data
    else:
        yield from pdf_files()


def main():
    target, corpus = sys.argv[1], pathlib.Path(sys.argv[2])
    corpus.mkdir(parents=True, exist_ok=True)
    for data in seeds(target):
        name = corpus / ("seed-" + hashlib.sha1(data).hexdigest())
        if not name.exists():
            name.write_bytes(data)


if __name__ == "__main__":
    main()
