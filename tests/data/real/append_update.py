"""Appends an incremental update section to a PDF, as an editor saving a
change would: the original bytes stay as they are and a new section follows.

    python3 append_update.py IN.pdf OUT.pdf [--xref-stream]

The update
  * moves the document information to a new object with a new title and
    frees the old one (its free entry gets the next generation number),
  * rewrites the first page with a text annotation (a new object) and a
    second content stream (a new, unfiltered stream) that draws a frame,
  * ends with a cross-reference table, or with a cross-reference stream
    (Flate with the PNG Up predictor) when --xref-stream is given,
  * keeps the first /ID string and changes the second.

pikepdf only reads the input here; every byte of the update is written by
this script.
"""

import hashlib
import re
import struct
import sys
import zlib

import pikepdf


def startxref(data):
    match = re.search(rb"startxref\s+(\d+)\s+%%EOF\s*$", data[-1024:])
    if match is None:
        sys.exit("no startxref at the end of the input")
    return int(match.group(1))


def main():
    source, target = sys.argv[1], sys.argv[2]
    use_xref_stream = "--xref-stream" in sys.argv[3:]
    data = open(source, "rb").read()
    if not data.endswith(b"\n"):
        data += b"\n"
    prev = startxref(data)

    pdf = pikepdf.open(source)
    size = int(pdf.trailer.Size)
    root = pdf.trailer.get_raw("/Root").objgen
    old_info = pdf.trailer.get_raw("/Info").objgen
    page = pdf.pages[0].obj
    page_id = page.objgen
    first_id = bytes(pdf.trailer.ID[0])

    info_id, annot_id, frame_id = size, size + 1, size + 2
    new_size = size + 3 + (1 if use_xref_stream else 0)

    # The page dictionary with its /Annots and /Contents extended; qpdf's
    # unparse writes references as "n g R", so the rest stays as it was.
    annots = [a.unparse().decode("latin-1") for a in page.get("/Annots", [])]
    annots.append(f"{annot_id} 0 R")
    contents = page.get_raw("/Contents")
    if isinstance(contents, pikepdf.Array):
        parts = [c.unparse().decode("latin-1") for c in contents]
    else:
        parts = [contents.unparse().decode("latin-1")]
    parts.append(f"{frame_id} 0 R")
    entries = []
    for key in page.keys():
        if key in ("/Annots", "/Contents"):
            continue
        entries.append(f"{key} {page.get_raw(key).unparse().decode('latin-1')}")
    entries.append(f"/Annots [{' '.join(annots)}]")
    entries.append(f"/Contents [{' '.join(parts)}]")
    x0, y0, x1, y1 = (float(v) for v in page.MediaBox)

    frame = f"q 0 0 1 RG 2 w {x0 + 10:.2f} {y0 + 10:.2f} {x1 - x0 - 20:.2f} {y1 - y0 - 20:.2f} re S Q\n".encode()
    objects = {
        info_id: b"<< /Title (Updated title) /Producer (append_update.py) /ModDate (D:20240101120000Z) >>",
        annot_id: b"<< /Type /Annot /Subtype /Text /Rect [40 40 60 60] /F 4"
        b" /Contents (Added in an incremental update) /Open false >>",
        page_id[0]: ("<< " + " ".join(entries) + " >>").encode("latin-1"),
        frame_id: b"<< /Length %d >>\nstream\n" % len(frame) + frame + b"\nendstream",
    }

    out = bytearray(data)
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"

    second_id = hashlib.md5(bytes(out)).hexdigest().upper()
    trailer_keys = (
        f"/Size {new_size} /Root {root[0]} {root[1]} R /Info {info_id} 0 R "
        f"/ID [<{first_id.hex().upper()}> <{second_id}>] /Prev {prev}"
    )

    # Entries of this section: the changed objects, the freed information
    # dictionary, and object 0 as head of the free list pointing at it.
    rows = {0: (0, old_info[0], 65535)}
    rows[old_info[0]] = (0, 0, old_info[1] + 1)
    for number, offset in offsets.items():
        rows[number] = (1, offset, 0)

    if use_xref_stream:
        xref_id = size + 3
        xref_offset = len(out)
        rows[xref_id] = (1, xref_offset, 0)
        numbers = sorted(rows)
        index = " ".join(f"{n} 1" for n in numbers)
        # PNG Up predictor: each 7-byte row is stored as its difference to the row above.
        packed = [struct.pack(">BIH", *rows[n]) for n in numbers]
        above = bytes(7)
        encoded = bytearray()
        for row in packed:
            encoded += b"\x02" + bytes((a - b) & 0xFF for a, b in zip(row, above))
            above = row
        body = zlib.compress(bytes(encoded))
        out += (
            f"{xref_id} 0 obj\n<< /Type /XRef {trailer_keys} /W [1 4 2] /Index [{index}] "
            f"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 >> /Length {len(body)} >>\nstream\n"
        ).encode() + body + b"\nendstream\nendobj\n"
    else:
        xref_offset = len(out)
        out += b"xref\n"
        for number in sorted(rows):
            kind, field, generation = rows[number]
            out += b"%d 1\n%010d %05d %s \n" % (number, field, generation, b"n" if kind else b"f")
        out += f"trailer\n<< {trailer_keys} >>\n".encode()
    out += b"startxref\n%d\n%%%%EOF\n" % xref_offset
    open(target, "wb").write(out)


if __name__ == "__main__":
    main()
