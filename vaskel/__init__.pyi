"""Type stubs of the vaskel package."""

__version__: str

from ._enums import FailureCategory as FailureCategory, ValidationProfile as ValidationProfile
from ._vaskel import (
    ParseError as ParseError,
    PdfDocument as PdfDocument,
    PdfObjectId as PdfObjectId,
    ProfileError as ProfileError,
    SafetyLimitError as SafetyLimitError,
    SafetyLimits as SafetyLimits,
    ValidationCheckCounts as ValidationCheckCounts,
    ValidationCounts as ValidationCounts,
    ValidationError as ValidationError,
    ValidationFailure as ValidationFailure,
    ValidationReport as ValidationReport,
    is_pdf_compliant as is_pdf_compliant,
    is_pdf_compliant_bytes as is_pdf_compliant_bytes,
    validate_pdf as validate_pdf,
    validate_pdf_bytes as validate_pdf_bytes,
)

__all__ = [
    "FailureCategory",
    "ParseError",
    "PdfDocument",
    "PdfObjectId",
    "ProfileError",
    "SafetyLimitError",
    "SafetyLimits",
    "ValidationCheckCounts",
    "ValidationCounts",
    "ValidationError",
    "ValidationFailure",
    "ValidationProfile",
    "ValidationReport",
    "is_pdf_compliant",
    "is_pdf_compliant_bytes",
    "validate_pdf",
    "validate_pdf_bytes",
]
