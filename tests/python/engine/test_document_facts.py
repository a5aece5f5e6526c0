"""Document facts from the catalog and the page tree, end to end: the page
count of differently shaped page trees and the page-tree errors."""

import pytest

import vaskel
from pdf_builder import PdfBuilder, minimal_pdf, ref


def page_tree_document(nodes: dict[int, str], catalog_extra: str = "") -> bytes:
    """A catalog (object 1) whose /Pages is object 2, and the objects `nodes`
    (number -> body)."""
    builder = PdfBuilder("1.7")
    builder.add(f"<< /Type /Catalog /Pages {ref(2)}{catalog_extra} >>", 1)
    for number, body in nodes.items():
        builder.add(body, number)
    return builder.build(1)


PAGE = "<< /Type /Page /MediaBox [0 0 612 792] >>"


def without_root(data: bytes) -> bytes:
    """The trailer's /Root entry blanked out; byte offsets stay as they were."""
    entry = b"/Root " + ref(1).encode()
    assert data.count(entry) == 1
    return data.replace(entry, b" " * len(entry))


def facts(data: bytes):
    document = vaskel.validate_pdf_bytes(data, profile="2b").document
    return document.page_count, document.object_count, document.encrypted


@pytest.mark.parametrize(
    "nodes, pages",
    [
        pytest.param(
            {
                2: f"<< /Type /Pages /Kids [{ref(3)} {ref(4)}] /Count 3 >>",
                3: f"<< /Type /Pages /Kids [{ref(5)} {ref(6)}] /Count 2 >>",
                4: f"<< /Type /Pages /Kids [{ref(7)}] /Count 1 >>",
                5: PAGE,
                6: PAGE,
                7: PAGE,
            },
            3,
            id="nested page trees",
        ),
        pytest.param({2: f"<< /Type /Pages /Kids [{ref(3)} {ref(3)}] /Count 2 >>", 3: PAGE}, 2, id="same page twice"),
        pytest.param({2: f"<< /Type /Pages /Kids [{PAGE} {ref(3)}] /Count 2 >>", 3: PAGE}, 2, id="inline page"),
        pytest.param({2: f"<< /Type /Pages /Kids [{ref(9)} {ref(3)}] /Count 1 >>", 3: PAGE}, 1, id="missing kid"),
        pytest.param({2: "<< /Type /Pages /Kids [] /Count 0 >>"}, 0, id="empty tree"),
    ],
)
def test_page_count(nodes, pages):
    assert facts(page_tree_document(nodes)) == (pages, len(nodes) + 1, False)


def test_trailer_without_root_has_no_pages():
    assert facts(without_root(minimal_pdf())) == (0, 3, False)


@pytest.mark.parametrize(
    "nodes, error, message",
    [
        pytest.param(
            {
                2: f"<< /Type /Pages /Kids [{ref(3)}] /Count 1 >>",
                3: f"<< /Type /Pages /Kids [{ref(2)}] /Count 1 >>",
            },
            vaskel.SafetyLimitError,
            "reference chain exceeds the configured depth of 256",
            id="kids cycle",
        ),
        pytest.param(
            {2: f"<< /Type /Pages /Kids [{ref(3)}] /Count 1 >>", 3: "<< /MediaBox [0 0 612 792] >>"},
            vaskel.ParseError,
            "required object has an unexpected type: page tree node has a missing or unrecognized /Type",
            id="page without type",
        ),
    ],
)
def test_page_tree_errors(nodes, error, message):
    with pytest.raises(error) as raised:
        vaskel.validate_pdf_bytes(page_tree_document(nodes), profile="2b")
    assert str(raised.value) == message


def test_page_tree_depth_follows_the_limit():
    nodes = {n: f"<< /Type /Pages /Kids [{ref(n + 1)}] /Count 1 >>" for n in range(2, 6)}
    nodes[6] = PAGE  # at depth 4 below /Pages
    data = page_tree_document(nodes)
    report = vaskel.validate_pdf_bytes(data, profile="2b", limits=vaskel.SafetyLimits(max_reference_depth=5))
    assert report.document.page_count == 1
    with pytest.raises(vaskel.SafetyLimitError, match="^reference chain exceeds the configured depth of 4$"):
        vaskel.validate_pdf_bytes(data, profile="2b", limits=vaskel.SafetyLimits(max_reference_depth=4))
