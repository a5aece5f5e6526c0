"""Output intents: destination profile classes, colour spaces and versions,
one indirect profile for all intents, and /DestOutputProfileRef in PDF/X
intents."""

import pytest

from pdf_builder import PdfBuilder, icc_profile, pdfa_identification, ref, xmp_packet
from report_reading import reported

PROFILES = ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u"]


def document(part: int, level: str, intents) -> tuple[bytes, int]:
    """A one-page PDF/A document; `intents(builder)` gives the /OutputIntents array."""
    builder = PdfBuilder("1.4" if part == 1 else "1.7")
    catalog = builder.reserve()
    pages = builder.reserve()
    page = builder.add(f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Resources << >> >>")
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    metadata = builder.add_stream(xmp_packet(pdfa_identification(part, level)), "/Type /Metadata /Subtype /XML")
    builder.add(
        f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents {intents(builder)} >>", catalog
    )
    return builder.build(catalog), catalog


def intent(profile: str, subtype: str = "GTS_PDFA1", extra: str = "") -> str:
    return f"<< /Type /OutputIntent /S /{subtype} /OutputConditionIdentifier (x) /DestOutputProfile {profile}{extra} >>"


@pytest.mark.parametrize(
    "header, failing",
    [
        ((b"RGB ", b"mntr", (4, 0x20)), {"1b", "1a"}),
        ((b"CMYK", b"prtr", (2, 0x10)), set()),
        ((b"GRAY", b"mntr", (5, 0x00)), set(PROFILES)),
        ((b"RGB ", b"scnr", (2, 0x10)), set(PROFILES)),
        ((b"Lab ", b"prtr", (2, 0x10)), set(PROFILES)),
        ((b"RGB ", b"spac", (2, 0x10)), set(PROFILES)),
    ],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_destination_profile_class_space_and_version(profile, header, failing):
    space, device_class, version = header
    numbers = {}

    def intents(builder):
        numbers["profile"] = builder.add_stream(icc_profile(space, device_class, version), "/N 3")
        return f"[{intent(ref(numbers['profile']))}]"

    data, _ = document(int(profile[0]), profile[1], intents)
    found, _ = reported(data, profile, "OUTPUTINTENT-001")
    text = (
        f'{numbers["profile"]} 0: ICC output profile has class "{device_class.decode()}", colour space'
        f' "{space.decode()}", and version {version[0]}.{version[1] >> 4}'
    )
    assert found == ([(text, (numbers["profile"], 0))] if profile in failing else [])


def test_short_profile():
    numbers = []

    def intents(builder):
        numbers.append(builder.add_stream(b"123456789012"))
        return f"[{intent(ref(numbers[0]))}]"

    data, _ = document(2, "b", intents)
    expected = f"{numbers[0]} 0: ICC output profile is shorter than the 20-byte header prefix required by this check"
    assert reported(data, "2b", "OUTPUTINTENT-001")[0] == [(expected, (numbers[0], 0))]


def test_two_failing_profiles_make_one_failure_without_object_id():
    numbers = []

    def intents(builder):
        numbers.append(builder.add_stream(icc_profile(b"RGB ", b"scnr"), "/N 3"))
        numbers.append(builder.add_stream(b"short", ""))
        return f"[{intent(ref(numbers[0]))} {intent(ref(numbers[1]), 'GTS_PDFA1')}]"

    data, _ = document(1, "b", intents)
    assert reported(data, "1b", "OUTPUTINTENT-001")[0] == [
        (
            f'{numbers[0]} 0: ICC output profile has class "scnr", colour space "RGB ", and version 2.1; '
            f"{numbers[1]} 0: ICC output profile is shorter than the 20-byte header prefix required by this check",
            None,
        )
    ]


def test_identity_of_indirect_destination_profiles():
    numbers = []

    def intents(builder):
        numbers.append(builder.add_stream(icc_profile(), "/N 3"))
        numbers.append(builder.add_stream(icc_profile(), "/N 3"))
        a, b = ref(numbers[0]), ref(numbers[1])
        return f"[{intent(a)} {intent(a, 'GTS_PDFX')} {intent(b, 'GTS_PDFA2')}]"

    data, catalog = document(2, "b", intents)
    found, _ = reported(data, "2b", "OUTPUTINTENT-IDENTITY-001")
    assert found == [
        (
            f"output intents reference different indirect destination profiles: {numbers[0]} 0 and {numbers[1]} 0",
            (catalog, 0),
        )
    ]


def test_same_indirect_profile_twice_passes():
    def intents(builder):
        a = ref(builder.add_stream(icc_profile(), "/N 3"))
        return f"[{intent(a)} {intent(a, 'GTS_PDFX')}]"

    data, _ = document(2, "b", intents)
    assert reported(data, "2b", "OUTPUTINTENT-IDENTITY-001")[0] == []


@pytest.mark.parametrize("profile, fails", [("1b", False), ("2u", True), ("3a", True)])
def test_pdfx_intent_with_profile_reference(profile, fails):
    def intents(builder):
        a = ref(builder.add_stream(icc_profile(), "/N 3"))
        return f"[{intent(a)} << /Type /OutputIntent /S /GTS_PDFX /DestOutputProfileRef << /URL (x) >> >>]"

    data, catalog = document(int(profile[0]), profile[1], intents)
    found, _ = reported(data, profile, "OUTPUTINTENT-PROFILE-REF-001")
    expected = [("a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry", (catalog, 0))]
    assert found == (expected if fails else [])
