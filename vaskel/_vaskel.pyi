"""Type stubs of the extension module vaskel._vaskel."""

import os
from typing import ClassVar, final

from ._enums import FailureCategory, ValidationProfile

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]
_Profile = ValidationProfile | str | None

class ValidationError(Exception): ...
class ParseError(ValidationError): ...
class SafetyLimitError(ValidationError): ...
class ProfileError(ValidationError): ...

@final
class SafetyLimits:
    DEFAULT_MAX_INPUT_SIZE: ClassVar[int]
    DEFAULT_MAX_DECODED_STREAM_SIZE: ClassVar[int]
    DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE: ClassVar[int]
    DEFAULT_MAX_FORM_INVOCATIONS: ClassVar[int]
    DEFAULT_MAX_OBJECT_COUNT: ClassVar[int]
    DEFAULT_MAX_REFERENCE_DEPTH: ClassVar[int]
    DEFAULT_MAX_XREF_REVISIONS: ClassVar[int]
    DEFAULT_MAX_TABLE_SPAN: ClassVar[int]
    DEFAULT_MAX_TABLE_GRID_ROWS: ClassVar[int]
    DEFAULT_MAX_TABLE_GRID_COLUMNS: ClassVar[int]
    DEFAULT_MAX_TABLE_GRID_CELLS: ClassVar[int]
    DEFAULT_MAX_UNICODE_CMAP_MAPPINGS: ClassVar[int]
    max_input_size: int
    max_decoded_stream_size: int
    max_total_decoded_content_size: int
    max_form_invocations: int
    max_object_count: int
    max_reference_depth: int
    max_xref_revisions: int
    max_table_span: int
    max_table_grid_rows: int
    max_table_grid_columns: int
    max_table_grid_cells: int
    max_unicode_cmap_mappings: int
    def __new__(
        cls,
        *,
        max_input_size: int | None = None,
        max_decoded_stream_size: int | None = None,
        max_total_decoded_content_size: int | None = None,
        max_form_invocations: int | None = None,
        max_object_count: int | None = None,
        max_reference_depth: int | None = None,
        max_xref_revisions: int | None = None,
        max_table_span: int | None = None,
        max_table_grid_rows: int | None = None,
        max_table_grid_columns: int | None = None,
        max_table_grid_cells: int | None = None,
        max_unicode_cmap_mappings: int | None = None,
    ) -> SafetyLimits: ...
    @staticmethod
    def unlimited() -> SafetyLimits: ...

@final
class PdfObjectId:
    @property
    def object_number(self) -> int: ...
    @property
    def generation(self) -> int: ...

@final
class PdfDocument:
    @property
    def version(self) -> str: ...
    @property
    def encrypted(self) -> bool: ...
    @property
    def page_count(self) -> int: ...
    @property
    def object_count(self) -> int: ...

@final
class ValidationCounts:
    @property
    def total(self) -> int: ...
    @property
    def passed(self) -> int: ...
    @property
    def failed(self) -> int: ...
    @property
    def not_checked(self) -> int: ...

@final
class ValidationCheckCounts:
    @property
    def failed(self) -> int: ...

@final
class ValidationFailure:
    @property
    def rule_id(self) -> str: ...
    @property
    def message(self) -> str: ...
    @property
    def object_id(self) -> PdfObjectId | None: ...
    @property
    def category(self) -> FailureCategory: ...

@final
class ValidationReport:
    @property
    def rules(self) -> ValidationCounts: ...
    @property
    def checks(self) -> ValidationCheckCounts: ...
    @property
    def source(self) -> str | None: ...
    @property
    def profile(self) -> ValidationProfile: ...
    @property
    def document(self) -> PdfDocument: ...
    @property
    def failures(self) -> list[ValidationFailure]: ...
    @property
    def is_compliant(self) -> bool: ...
    def to_json(self) -> str: ...

def is_pdf_compliant(path: _Path, *, profile: _Profile = None, limits: SafetyLimits | None = None) -> bool: ...
def is_pdf_compliant_bytes(data: bytes, *, profile: _Profile = None, limits: SafetyLimits | None = None) -> bool: ...
def validate_pdf(path: _Path, *, profile: _Profile = None, limits: SafetyLimits | None = None) -> ValidationReport: ...
def validate_pdf_bytes(data: bytes, *, profile: _Profile = None, limits: SafetyLimits | None = None) -> ValidationReport: ...
