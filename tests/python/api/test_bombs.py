"""Decompression bombs: a stream that inflates far past
`max_decoded_stream_size` ends the validation with SafetyLimitError, for every
kind of stream the validator decodes, through every entry point."""

import pytest

import vaskel
from pdf_builder import BOMB_KINDS, decompression_bomb

LIMIT = 1 << 20


def refusal(kind: str, limit: int) -> str:
    """The error text, which names the kind of stream that was refused."""
    return {
        "content": f"a content stream exceeds the decoded-size limit of {limit} bytes",
        "icc": "ICC profile stream exceeds the decoded-size limit",
        "xmp": "XMP metadata stream exceeds the decoded-size limit",
        "font": f"embedded font program exceeds the decoded-size limit of {limit} bytes",
        "object_stream": f"object stream 4: decoded data exceeds the limit of {limit} bytes",
    }[kind]


BOMBS = {kind: decompression_bomb(kind, 8 * LIMIT) for kind in BOMB_KINDS}


@pytest.mark.parametrize("kind", BOMB_KINDS)
@pytest.mark.parametrize("profile", ["1b", "2b", "ua1", None])
def test_bomb_ends_with_safety_limit_error(kind, profile, write_pdf):
    data = BOMBS[kind]
    assert len(data) < LIMIT // 16  # the file itself is small
    limits = vaskel.SafetyLimits(max_decoded_stream_size=LIMIT)
    path = write_pdf(data)
    calls = [
        lambda: vaskel.validate_pdf_bytes(data, profile=profile, limits=limits),
        lambda: vaskel.validate_pdf(path, profile=profile, limits=limits),
    ]
    if profile in ("2b", None):
        # The yes/no answer stops at the first failure: only for the profile
        # the document meets does it reach every stream.
        calls.append(lambda: vaskel.is_pdf_compliant_bytes(data, profile=profile, limits=limits))
    for call in calls:
        with pytest.raises(vaskel.SafetyLimitError) as raised:
            call()
        assert refusal(kind, LIMIT) in str(raised.value)


@pytest.mark.parametrize("kind", BOMB_KINDS)
def test_the_error_comes_from_the_size_alone(kind):
    # The same document inflating to exactly the limit gives the report it
    # gives without limits; one byte less of limit and it is refused.
    size = LIMIT // 2
    data = decompression_bomb(kind, size)
    unlimited = vaskel.validate_pdf_bytes(data, profile="2b", limits=vaskel.SafetyLimits.unlimited())
    limited = vaskel.validate_pdf_bytes(data, profile="2b", limits=vaskel.SafetyLimits(max_decoded_stream_size=size))
    assert limited.to_json() == unlimited.to_json()
    with pytest.raises(vaskel.SafetyLimitError) as raised:
        vaskel.validate_pdf_bytes(data, profile="2b", limits=vaskel.SafetyLimits(max_decoded_stream_size=size - 1))
    assert refusal(kind, size - 1) in str(raised.value)
