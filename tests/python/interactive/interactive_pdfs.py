"""Documents for the interactive-feature tests: a minimal document of a
profile family with one page, to which a test adds annotations, actions,
outlines or a form."""

from __future__ import annotations

from dataclasses import dataclass, field

from pdf_builder import PdfBuilder, icc_profile, pdfa_identification, ref, xmp_packet

# One profile of each family the rules tell apart.
FAMILIES = ["1b", "2b", "ua1"]


@dataclass
class Parts:
    """What a test adds: entries appended to the catalog, the page and the
    structure tree root, and the page's /Annots elements."""

    catalog: str = ""
    page: str = ""
    pages: str = ""  # entries of the page tree root, which the page inherits
    struct_root: str = ""
    annots: list[str] = field(default_factory=list)
    parent_tree: str = ""  # the /Nums pairs of the parent tree
    lang: bool = True  # PDF/UA: the catalog's /Lang


def document(profile: str, setup=None, *, output_space: bytes = b"RGB ") -> tuple[bytes, dict[str, int]]:
    """A document of `profile` ("1b", "2b", "3b", ..., "ua1"); `setup(builder,
    numbers)` adds objects, records their numbers in `numbers` and returns
    `Parts`. The page is `numbers["page"]`, the catalog `numbers["catalog"]`."""
    builder = PdfBuilder("1.4" if profile[0] == "1" else "1.7")
    numbers = {"catalog": builder.reserve(), "pages": builder.reserve(), "page": builder.reserve()}
    parts = setup(builder, numbers) if setup is not None else Parts()
    annots = f" /Annots [{' '.join(parts.annots)}]" if parts.annots else ""
    builder.add(
        f"<< /Type /Page /Parent {ref(numbers['pages'])} /MediaBox [0 0 612 792] /Resources << >>"
        f"{annots}{parts.page} >>",
        numbers["page"],
    )
    builder.add(f"<< /Type /Pages /Kids [{ref(numbers['page'])}] /Count 1{parts.pages} >>", numbers["pages"])
    if profile == "ua1":
        root = builder.reserve()
        parent_tree = builder.add(f"<< /Nums [{parts.parent_tree}] >>")
        builder.add(f"<< /Type /StructTreeRoot /K [] /ParentTree {ref(parent_tree)}{parts.struct_root} >>", root)
        xmp = xmp_packet(
            "<pdfuaid:part>1</pdfuaid:part>\n"
            '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Interactive</rdf:li></rdf:Alt></dc:title>'
        )
        metadata = builder.add_stream(xmp, "/Type /Metadata /Subtype /XML")
        lang = " /Lang (en-US)" if parts.lang else ""
        catalog = (
            f"<< /Type /Catalog /Pages {ref(numbers['pages'])} /Metadata {ref(metadata)} /StructTreeRoot {ref(root)}"
            f" /MarkInfo << /Marked true >> /ViewerPreferences << /DisplayDocTitle true >>{lang}{parts.catalog} >>"
        )
        numbers["struct_root"] = root
    else:
        part, level = int(profile[0]), profile[1]
        metadata = builder.add_stream(xmp_packet(pdfa_identification(part, level)), "/Type /Metadata /Subtype /XML")
        intents = ""
        if output_space is not None:
            components = 4 if output_space == b"CMYK" else 3
            icc = builder.add_stream(icc_profile(output_space, b"prtr"), f"/N {components}")
            intents = (
                " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (Test)"
                f" /DestOutputProfile {ref(icc)} >>]"
            )
        catalog = (
            f"<< /Type /Catalog /Pages {ref(numbers['pages'])} /Metadata {ref(metadata)}{intents}{parts.catalog} >>"
        )
    builder.add(catalog, numbers["catalog"])
    return builder.build(numbers["catalog"]), numbers


def annotation(subtype: str = "Text", extra: str = "", *, flags: int | None = 4, rect: str = "[10 10 50 50]") -> str:
    """An annotation dictionary; `flags` None leaves /F out."""
    f = "" if flags is None else f" /F {flags}"
    sub = "" if subtype is None else f" /Subtype /{subtype}"
    return f"<< /Type /Annot{sub} /Rect {rect}{f}{extra} >>"


def appearance(builder: PdfBuilder) -> str:
    """An /AP dictionary with an empty normal appearance stream."""
    stream = builder.add_stream(b"", "/Type /XObject /Subtype /Form /BBox [0 0 40 40]")
    return f" /AP << /N {ref(stream)} >>"
