"""Rewrites the streams of a Ghostscript PDF with the other stream filters
and predictors, so that real content is stored under every filter chain the
object reader decodes.

    python3 reencode_filters.py IN.pdf OUT.pdf

Page 1's content becomes LZW (9 and 10 bit codes), page 2's content
ASCII85 over Flate, its image Flate with PNG predictors (each row with
another PNG filter type), and a copy of that image, drawn beside it, LZW
with EarlyChange 0 over the TIFF predictor; the first font program of
page 1 becomes RunLength under ASCIIHex. Every encoding is checked by
decoding it back with qpdf before the file is written.
"""

import base64
import sys
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name


def ascii85(data):
    return base64.a85encode(data) + b"~>"


def ascii_hex(data):
    # Lines of 64 digits: the decoder must skip white space.
    digits = data.hex().upper().encode()
    return b"\n".join(digits[i : i + 64] for i in range(0, len(digits), 64)) + b">"


def run_length(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run > 1:
            out += bytes((257 - run, data[i]))
            i += run
            continue
        start = i
        while i < len(data) and i - start < 128 and not (i + 1 < len(data) and data[i + 1] == data[i]):
            i += 1
        if i == start:  # a run starts here after all
            i += 1
        out += bytes((i - start - 1,)) + data[start:i]
    return bytes(out + b"\x80")


def lzw(data, early_change=1):
    """LZW with 9 to 12 bit codes, a clear code first and when the table is full."""
    bits, nbits = 0, 0
    out = bytearray()

    def emit(code, width):
        nonlocal bits, nbits
        bits = (bits << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((bits >> nbits) & 0xFF)

    def width_for(next_code):
        # The decoder adds its entries one code later than the encoder.
        for width in (9, 10, 11):
            if next_code - 1 + early_change < (1 << width):
                return width
        return 12

    table = {bytes((i,)): i for i in range(256)}
    next_code = 258
    emit(256, 9)
    word = b""
    for byte in data:
        extended = word + bytes((byte,))
        if extended in table:
            word = extended
            continue
        emit(table[word], width_for(next_code))
        table[extended] = next_code
        next_code += 1
        word = bytes((byte,))
        if next_code - 1 + early_change >= 4096:
            emit(256, 12)
            table = {bytes((i,)): i for i in range(256)}
            next_code = 258
    if word:
        emit(table[word], width_for(next_code))
        next_code += 1
    emit(257, width_for(next_code))
    if nbits:
        out.append((bits << (8 - nbits)) & 0xFF)
    return bytes(out)


def png_predict(pixels, row_bytes, bpp):
    """Each row gets the next of the five PNG filter types in turn."""

    def paeth(a, b, c):
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        return a if pa <= pb and pa <= pc else (b if pb <= pc else c)

    out = bytearray()
    above = bytes(row_bytes)
    for r in range(len(pixels) // row_bytes):
        row = pixels[r * row_bytes : (r + 1) * row_bytes]
        kind = r % 5
        encoded = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = above[i]
            c = above[i - bpp] if i >= bpp else 0
            predicted = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            encoded.append((x - predicted) & 0xFF)
        out += bytes((kind,)) + encoded
        above = row
    return bytes(out)


def tiff_predict(pixels, row_bytes, bpp):
    out = bytearray()
    for r in range(len(pixels) // row_bytes):
        row = pixels[r * row_bytes : (r + 1) * row_bytes]
        out += bytes((x - (row[i - bpp] if i >= bpp else 0)) & 0xFF for i, x in enumerate(row))
    return bytes(out)


def store(stream, encoded, filters, parms=None):
    expected = stream.read_bytes()
    stream.write(encoded)  # unfiltered for now; the filter entries follow
    stream.Filter = Name(filters[0]) if len(filters) == 1 else Array([Name(f) for f in filters])
    if parms is not None:
        stream.DecodeParms = parms
    decoded = stream.read_bytes(decode_level=pikepdf.StreamDecodeLevel.specialized)
    assert decoded == expected, f"{filters} does not decode back"


def main():
    pdf = pikepdf.open(sys.argv[1])
    page1, page2 = pdf.pages[0], pdf.pages[1]

    content1 = page1.Contents
    store(content1, lzw(content1.read_bytes()), ["/LZWDecode"])

    (image_name, image), = page2.Resources.XObject.items()
    width = int(image.Width)
    pixels = image.read_bytes()
    row_bytes = width * 3
    copy = pdf.make_stream(pixels)
    for key in ("/Subtype", "/Width", "/Height", "/ColorSpace", "/BitsPerComponent"):
        copy[key] = image[key]
    parms = Dictionary(Predictor=10, Colors=3, BitsPerComponent=8, Columns=width)
    store(image, zlib.compress(png_predict(pixels, row_bytes, 3)), ["/FlateDecode"], parms)
    parms = Dictionary(Predictor=2, Colors=3, BitsPerComponent=8, Columns=width, EarlyChange=0)
    store(copy, lzw(tiff_predict(pixels, row_bytes, 3), early_change=0), ["/LZWDecode"], parms)
    page2.Resources.XObject.ImCopy = copy

    content2 = page2.Contents
    drawing = content2.read_bytes() + b"\nq 70 0 0 70 330 30 cm /ImCopy Do Q\n"
    content2.write(drawing)
    store(content2, ascii85(zlib.compress(drawing)), ["/ASCII85Decode", "/FlateDecode"])

    descriptor = next(iter(page1.Resources.Font.values())).FontDescriptor
    (font_key,) = [key for key in ("/FontFile", "/FontFile2", "/FontFile3") if key in descriptor]
    font = descriptor[font_key]
    store(font, ascii_hex(run_length(font.read_bytes())), ["/ASCIIHexDecode", "/RunLengthDecode"])

    # Keep the streams exactly as encoded above, and no object streams.
    pdf.save(sys.argv[2], compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none,
             object_stream_mode=pikepdf.ObjectStreamMode.disable, fix_metadata_version=False)


if __name__ == "__main__":
    main()
