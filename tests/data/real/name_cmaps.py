"""Names the predefined CMap of every Type0 font in place of the embedded
copy Ghostscript writes, so the font is read through the validator's own
predefined CMap resources; the vertical font instead gets a small embedded
CMap that names its predefined CMap as usecmap base.

    python3 name_cmaps.py input.pdf output.pdf
"""

import sys

import pikepdf


# An embedded CMap with nothing of its own but the base and the writing mode.
BASED_CMAP = b"""/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> def
/CMapName /Based-RKSJ-V def
/WMode 1 def
/90ms-RKSJ-V usecmap
endcmap
CMapName currentdict /CMap defineresource pop
end
end
"""


def based_cmap(pdf: pikepdf.Pdf, system_info: pikepdf.Dictionary) -> pikepdf.Stream:
    return pdf.make_stream(BASED_CMAP, Type=pikepdf.Name.CMap, CMapName=pikepdf.Name("/Based-RKSJ-V"),
                           CIDSystemInfo=system_info, WMode=1, UseCMap=pikepdf.Name("/90ms-RKSJ-V"))


def main(source: str, target: str) -> None:
    with pikepdf.open(source) as pdf:
        for page in pdf.pages:
            for font in page.Resources.Font.values():
                encoding = font.get("/Encoding")
                if font.Subtype == "/Type0" and isinstance(encoding, pikepdf.Stream):
                    if encoding.CMapName == "/90ms-RKSJ-V":
                        font.Encoding = based_cmap(pdf, font.DescendantFonts[0].CIDSystemInfo)
                    else:
                        font.Encoding = encoding.CMapName
        pdf.remove_unreferenced_resources()
        pdf.save(target, deterministic_id=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
