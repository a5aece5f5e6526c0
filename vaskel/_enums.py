"""Enumerations returned and accepted by the validator module.

The extension builds members from their values: ``ValidationProfile("2b")``
and ``FailureCategory("metadata")``.
"""

import enum


class ValidationProfile(enum.Enum):
    """A PDF/A or PDF/UA validation profile, valued by its short code."""

    PDFA_1B = "1b"
    PDFA_1A = "1a"
    PDFA_2B = "2b"
    PDFA_2A = "2a"
    PDFA_2U = "2u"
    PDFA_3B = "3b"
    PDFA_3A = "3a"
    PDFA_3U = "3u"
    PDFUA_1 = "ua1"


class FailureCategory(enum.Enum):
    """Whether a failed rule concerns the XMP metadata or anything else."""

    METADATA = "metadata"
    CONFORMANCE = "conformance"
