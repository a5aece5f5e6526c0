"""Tagged documents for the structure tests: a PDF/UA-1 document (that also
declares PDF/A-2a) with a structure tree written element by element.

Element bodies are dictionary texts in which "{root}" names the structure
tree root, "{page}" the page, "{N}" the N-th element (0-based) and
"{xN}" the N-th extra object. The builder numbers objects in a fixed order:
catalog 1, structure tree root 2, page 3, then the elements, then the
extra objects, so tests can name the object ids they expect.
"""

from __future__ import annotations

import re

from pdf_builder import PdfBuilder, icc_profile, ref, xmp_packet

CATALOG = (1, 0)
ROOT = (2, 0)
PAGE = (3, 0)
FIRST_ELEMENT = 4


def element_id(index: int) -> tuple[int, int]:
    return (FIRST_ELEMENT + index, 0)


def tagged_pdf(
    elements: list[str] = (),
    *,
    root_kids: str | None = None,
    root_extra: str = "",
    struct_tree_root: str | None = None,
    catalog_lang: str = " /Lang (en-US)",
    mark_info: str = " /MarkInfo << /Marked true >>",
    catalog_extra: str = "",
    content: bytes = b"",
    resources: str = "<< >>",
    extras: list[str] = (),
) -> bytes:
    """`root_kids` defaults to every element whose /P is not another element;
    `struct_tree_root` replaces the catalog's /StructTreeRoot value."""
    builder = PdfBuilder("1.7")
    catalog = builder.reserve()
    root = builder.reserve()
    page = builder.reserve()
    numbers = [builder.reserve() for _ in elements]
    extra_numbers = [builder.reserve() for _ in extras]
    names = {"root": ref(root), "page": ref(page)}
    names.update({str(i): ref(n) for i, n in enumerate(numbers)})
    names.update({f"x{i}": ref(n) for i, n in enumerate(extra_numbers)})

    def fill(text: str) -> str:
        return re.sub(r"\{(\w+)\}", lambda match: names[match.group(1)], text)

    for number, body in zip(numbers, elements):
        builder.add(fill(body), number)
    for number, body in zip(extra_numbers, extras):
        if isinstance(body, tuple):
            data, dictionary = body
            builder.add_stream(data, fill(dictionary), number=number)
        else:
            builder.add(fill(body), number)
    if root_kids is None:
        # Elements whose /P is the root, or that have no /P.
        root_kids = "[" + " ".join(ref(n) for n, body in zip(numbers, elements) if not re.search(r"/P \{\d", body)) + "]"
    builder.add(f"<< /Type /StructTreeRoot /K {fill(root_kids)}{fill(root_extra)} >>", root)

    pages = builder.reserve()
    stream = builder.add_stream(content)
    builder.add(
        f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Resources {fill(resources)}"
        f" /Contents {ref(stream)} /StructParents 0 /Tabs /S >>",
        page,
    )
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    xmp = xmp_packet(
        "<pdfuaid:part>1</pdfuaid:part>\n<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>A</pdfaid:conformance>\n"
        '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Tagged</rdf:li></rdf:Alt></dc:title>'
    )
    metadata = builder.add_stream(xmp, "/Type /Metadata /Subtype /XML")
    profile = builder.add_stream(icc_profile(), "/N 3")
    intents = (
        "[<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1)"
        f" /Info (sRGB IEC61966-2.1) /DestOutputProfile {ref(profile)} >>]"
    )
    tree = ref(root) if struct_tree_root is None else fill(struct_tree_root)
    tree_entry = f" /StructTreeRoot {tree}" if tree else ""
    builder.add(
        f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents {intents}{tree_entry}"
        f"{fill(mark_info)} /ViewerPreferences << /DisplayDocTitle true >>{catalog_lang}{fill(catalog_extra)} >>",
        catalog,
    )
    return builder.build(catalog)


def fixtures() -> dict[str, bytes]:
    """A few documents that exercise every part of the structure walk, for
    the tests that run every fixture through both pipelines."""
    return {
        "tagged: valid": tagged_pdf(["<< /S /Document /P {root} /K [{1}] >>", "<< /S /P /P {0} /Pg {page} /K 0 >>"],
                                    content=b"/P << /MCID 0 >> BDC 0 0 m 10 10 l S EMC"),
        "tagged: role map cycle": tagged_pdf(["<< /S /A /P {root} >>"], root_extra=" /RoleMap << /A /B /B /A >>"),
        "tagged: table": tagged_pdf(
            [
                "<< /S /Table /P {root} /K [{1} {2}] >>",
                "<< /S /TR /P {0} /K [{3} {4}] >>",
                "<< /S /TR /P {0} /K [{5}] >>",
                "<< /S /TH /P {1} >>",
                "<< /S /TH /P {1} >>",
                "<< /S /TD /P {2} /A << /O /Table /ColSpan 2 >> >>",
            ]
        ),
        "tagged: untagged content and languages": tagged_pdf(
            ["<< /S /Figure /P {root} /Lang (en-) >>"],
            catalog_lang="",
            content=b"/Span << /Lang (1en) /ActualText (x) >> BDC EMC 0 0 m 10 10 l S BT (x) Tj ET",
        ),
        "tagged: cycle in the tree": tagged_pdf(["<< /S /Div /P {root} /K [{0}] >>"]),
    }
