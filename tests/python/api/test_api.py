"""End-to-end tests of the Python interface: functions, errors, limits,
classes and threads."""

import errno
import inspect
import json
import os
import re
import sys
import threading

import pytest

import vaskel
from vaskel import (
    FailureCategory,
    ParseError,
    PdfDocument,
    PdfObjectId,
    ProfileError,
    SafetyLimitError,
    SafetyLimits,
    ValidationCheckCounts,
    ValidationCounts,
    ValidationError,
    ValidationFailure,
    ValidationProfile,
    ValidationReport,
    is_pdf_compliant,
    is_pdf_compliant_bytes,
    validate_pdf,
    validate_pdf_bytes,
)
from vaskel import _vaskel
from pdf_builder import large_document, minimal_builder, minimal_pdf, pdfa_document, pdfua_document
from report_reading import lazy_finds_failure, rules_not_checked

U64_MAX = 2**64 - 1

DEFAULT_LIMITS = {
    "max_input_size": 268435456,
    "max_decoded_stream_size": 33554432,
    "max_total_decoded_content_size": 268435456,
    "max_form_invocations": 10000,
    "max_object_count": 1000000,
    "max_reference_depth": 256,
    "max_xref_revisions": 1024,
    "max_table_span": 1024,
    "max_table_grid_rows": 1024,
    "max_table_grid_columns": 1024,
    "max_table_grid_cells": 1000000,
    "max_unicode_cmap_mappings": 1000000,
}

RESULT_CLASSES = [ValidationReport, ValidationFailure, ValidationCounts, ValidationCheckCounts, PdfDocument, PdfObjectId]


def call(function, data, write_pdf, **options):
    """Calls a path function with a file holding `data`, a bytes function with `data`."""
    if function in (validate_pdf, is_pdf_compliant):
        return function(write_pdf(data), **options)
    return function(data, **options)


ALL_FUNCTIONS = [validate_pdf, validate_pdf_bytes, is_pdf_compliant, is_pdf_compliant_bytes]


# ---------------------------------------------------------------------------
# Reports


def test_report_without_failures_fields_and_text_forms():
    report = validate_pdf_bytes(pdfa_document(2, "b"), profile="2b")
    # Every rule of the profile is checked: a clean document is compliant.
    assert rules_not_checked("2b") == 0

    assert report.profile is ValidationProfile.PDFA_2B
    assert report.is_compliant is True
    assert report.source is None
    assert report.failures == []
    assert (report.rules.total, report.rules.passed, report.rules.failed) == (144, 144, 0)
    assert report.rules.not_checked == 0
    assert report.checks.failed == 0
    document = report.document
    assert (document.version, document.encrypted, document.page_count, document.object_count) == ("1.7", False, 1, 5)

    assert str(report) == (
        "PDF/A validation\n"
        "Profile: PDF/A-2b\n"
        "Result: no failures in implemented checks\n"
        "Rules: 144 passed, 0 failed, 144 total\n"
        "Checks: 0 failed\n"
        "Document: PDF 1.7, 1 page(s), 5 object(s)\n"
    )
    assert report.to_json() == (
        '{"profile":"2b","compliant":true,"rules":{"total":144,"passed":144,"failed":0},'
        '"checks":{"failed":0},"failures":[]}'
    )
    assert repr(report) == 'ValidationReport(profile="2b", is_compliant=true, failures=0)'
    assert repr(report.rules) == str(report.rules) == "ValidationCounts(total=144, passed=144, failed=0)"
    assert repr(report.checks) == str(report.checks) == "ValidationCheckCounts(failed=0)"
    assert repr(document) == str(document) == 'PdfDocument(version="1.7", encrypted=false, page_count=1, object_count=5)'
    assert is_pdf_compliant_bytes(pdfa_document(2, "b"), profile="2b") is True
    assert not lazy_finds_failure(pdfa_document(2, "b"), "2b")


@pytest.mark.parametrize(
    "profile, heading, total",
    [
        ("1b", "PDF/A validation\nProfile: PDF/A-1b\n", 134),
        ("1a", "PDF/A validation\nProfile: PDF/A-1a\n", 140),
        ("2b", "PDF/A validation\nProfile: PDF/A-2b\n", 144),
        ("2a", "PDF/A validation\nProfile: PDF/A-2a\n", 154),
        ("2u", "PDF/A validation\nProfile: PDF/A-2u\n", 146),
        ("3b", "PDF/A validation\nProfile: PDF/A-3b\n", 146),
        ("3a", "PDF/A validation\nProfile: PDF/A-3a\n", 156),
        ("3u", "PDF/A validation\nProfile: PDF/A-3u\n", 148),
        ("ua1", "PDF/UA validation\nProfile: PDF/UA-1\n", 104),
    ],
)
def test_report_heading_and_rule_total_per_profile(profile, heading, total):
    data = pdfua_document() if profile == "ua1" else pdfa_document(int(profile[0]), profile[1])
    report = validate_pdf_bytes(data, profile=profile)
    assert str(report).startswith(heading)
    # The published totals per profile; every rule of a profile has passed,
    # failed or is not checked yet.
    assert report.rules.total == total
    assert report.rules.not_checked == rules_not_checked(profile)
    assert report.rules.passed + report.rules.failed + report.rules.not_checked == total
    assert f'"profile":"{profile}"' in report.to_json()


def test_minimal_document_facts():
    report = validate_pdf_bytes(minimal_pdf("1.4"), profile="2b")
    assert report.profile is ValidationProfile.PDFA_2B
    assert report.rules.total == 144
    assert (report.document.version, report.document.page_count, report.document.object_count) == ("1.4", 1, 3)


def test_attribute_reads_build_new_objects():
    report = validate_pdf_bytes(pdfa_document(2, "b"), profile="2b")
    assert report.failures is not report.failures
    assert report.document is not report.document
    document = report.document
    del report
    assert document.page_count == 1


def _non_compliant_pdf():
    """No binary header comment, no file identifier, no metadata: not PDF/A-2b."""
    return minimal_pdf(file_id=False, binary_comment=False)


def test_report_with_failures():
    data = _non_compliant_pdf()
    report = validate_pdf_bytes(data, profile="2b")
    assert report.is_compliant is False
    assert is_pdf_compliant_bytes(data, profile="2b") is False

    failures = report.failures
    assert failures and failures is not report.failures
    assert [repr(f) for f in failures] == [repr(f) for f in report.failures]
    rule_ids = [f.rule_id for f in failures]
    assert rule_ids == sorted(rule_ids) and all(r.startswith("PDFA2B-") for r in rule_ids)
    checked = report.rules.total - report.rules.not_checked
    assert (report.rules.failed, report.rules.passed) == (len(set(rule_ids)), checked - len(set(rule_ids)))
    assert report.checks.failed >= len(failures)
    assert repr(report) == f'ValidationReport(profile="2b", is_compliant=false, failures={len(failures)})'

    lines = str(report).splitlines()
    assert lines[2] == "Result: failed"
    for failure, line in zip(failures, lines[6:], strict=True):
        assert failure.category in (FailureCategory.METADATA, FailureCategory.CONFORMANCE)
        category = failure.category.value.capitalize()
        assert repr(failure).startswith(f'ValidationFailure(rule_id="{failure.rule_id}", category={category}, message="')
        located = "" if failure.object_id is None else f" (object {failure.object_id.object_number} {failure.object_id.generation})"
        assert line == f"[{failure.rule_id}] {category}: {failure.message}{located}"
        if failure.object_id is not None:
            object_id = failure.object_id
            assert repr(object_id) == str(object_id) == f"PdfObjectId({object_id.object_number}, {object_id.generation})"


@pytest.mark.parametrize("form", [str, os.fsencode, lambda path: path], ids=["str", "bytes", "PathLike"])
def test_path_input_sets_source(write_pdf, form):
    path = write_pdf(pdfa_document(2, "b"))
    report = validate_pdf(form(path), profile="2b")
    assert report.source == str(path)
    assert report.to_json().startswith('{"file":' + json.dumps(str(path), ensure_ascii=False) + ',"profile":"2b",')
    assert str(report) == str(validate_pdf_bytes(path.read_bytes(), profile="2b"))


def test_source_of_a_path_that_is_not_utf8(write_pdf):
    path = write_pdf(pdfa_document(2, "b"), b"bad-\xff-name.pdf")
    report = validate_pdf(path, profile="2b")
    assert report.source.endswith("bad-\ufffd-name.pdf")
    assert '"file":' in report.to_json() and "bad-\ufffd-name.pdf" in report.to_json()


@pytest.mark.parametrize("member", list(ValidationProfile))
def test_profile_member_and_its_text_agree(member):
    data = pdfa_document(2, "b")
    by_member = validate_pdf_bytes(data, profile=member)
    by_text = validate_pdf_bytes(data, profile=member.value)
    assert by_member.profile is member
    assert by_text.profile is member
    assert by_member.to_json() == by_text.to_json()
    assert is_pdf_compliant_bytes(data, profile=member) is is_pdf_compliant_bytes(data, profile=member.value)


@pytest.mark.parametrize(
    "text, member",
    [("PDF/A-1b", ValidationProfile.PDFA_1B), ("  pdfa-2u ", ValidationProfile.PDFA_2U), ("PDF/UA-1", ValidationProfile.PDFUA_1)],
)
def test_profile_text_forms(text, member):
    assert validate_pdf_bytes(minimal_pdf(), profile=text).profile is member


@pytest.mark.parametrize("function", [is_pdf_compliant, is_pdf_compliant_bytes])
@pytest.mark.parametrize("data", [pdfa_document(2, "b"), _non_compliant_pdf()], ids=["no failure", "failures"])
def test_compliance_functions_return_bool(function, data, write_pdf):
    # Yes only without failures and once every rule of the profile is checked.
    report = validate_pdf_bytes(data, profile="2b")
    assert call(function, data, write_pdf, profile="2b") is (not report.failures and report.rules.not_checked == 0)


# ---------------------------------------------------------------------------
# Argument errors


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"profile": 3}, TypeError, "profile must be a ValidationProfile, a string, or None"),
        ({"profile": b"2b"}, TypeError, "profile must be a ValidationProfile, a string, or None"),
        ({"profile": "pdfa-9z"}, ValueError, "unknown validation profile: pdfa-9z"),
        ({"profile": " PDF/A-4 "}, ValueError, "unknown validation profile:  PDF/A-4 "),
        ({"limits": 3}, TypeError, "argument 'limits'"),
        ({"limits": DEFAULT_LIMITS}, TypeError, "argument 'limits'"),
    ],
)
def test_option_errors(function, options, error, message, write_pdf):
    with pytest.raises(error) as raised:
        call(function, minimal_pdf(), write_pdf, **options)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize("function", [validate_pdf, is_pdf_compliant])
@pytest.mark.parametrize("path", [3, None, ["a.pdf"]])
def test_path_argument_type(function, path):
    with pytest.raises(TypeError, match="^argument 'path': "):
        function(path)


@pytest.mark.parametrize("function", [validate_pdf_bytes, is_pdf_compliant_bytes])
@pytest.mark.parametrize("data", ["%PDF-1.7", bytearray(b"%PDF-1.7"), memoryview(b"%PDF-1.7"), None])
def test_data_argument_type(function, data):
    with pytest.raises(TypeError, match="^argument 'data': "):
        function(data)


def test_bytes_subclass_is_accepted():
    class Data(bytes):
        pass

    assert validate_pdf_bytes(Data(minimal_pdf()), profile="2b").rules.total == 144


def test_argument_errors_come_before_reading(tmp_path):
    missing = tmp_path / "missing.pdf"
    with pytest.raises(TypeError, match="^profile must be"):
        validate_pdf(missing, profile=3)


@pytest.mark.parametrize(
    "args, kwargs",
    [((b"", "2b"), {}), ((b"",), {"data": b""}), ((b"",), {"unknown": 1}), ((), {})],
    ids=["positional-profile", "repeated", "unknown-keyword", "missing"],
)
def test_call_shape_errors(args, kwargs):
    with pytest.raises(TypeError):
        validate_pdf_bytes(*args, **kwargs)


# ---------------------------------------------------------------------------
# Validation errors


def test_exception_hierarchy():
    for error in (ParseError, SafetyLimitError, ProfileError):
        assert issubclass(error, ValidationError)
    assert ValidationError.__bases__ == (Exception,)
    for error in (ValidationError, ParseError, SafetyLimitError, ProfileError):
        assert (error.__module__, error.__qualname__) == ("_vaskel", error.__name__)
    assert not issubclass(FileNotFoundError, ValidationError)


PROFILE_REQUIRED = (
    "document does not declare a PDF/A or PDF/UA validation profile; an explicit profile is required"
)


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
@pytest.mark.parametrize(
    "data, options, error, pattern",
    [
        (b"", {"profile": "2b"}, ParseError, "PDF parser rejected the input: "),
        (b"this is not a PDF file\n", {"profile": "2b"}, ParseError, "PDF parser rejected the input: "),
        (minimal_pdf(), {}, ProfileError, re.escape(PROFILE_REQUIRED) + "$"),
    ],
    ids=["empty", "not-pdf", "no-profile"],
)
def test_validation_errors(function, data, options, error, pattern, write_pdf):
    with pytest.raises(error, match="^" + pattern) as raised:
        call(function, data, write_pdf, **options)
    assert isinstance(raised.value, ValidationError)
    assert len(raised.value.args) == 1


@pytest.mark.parametrize("function", [validate_pdf, is_pdf_compliant])
@pytest.mark.parametrize(
    ("name", "error", "number"), [("missing.pdf", FileNotFoundError, errno.ENOENT), ("", IsADirectoryError, errno.EISDIR)]
)
def test_unreadable_paths(function, tmp_path, name, error, number):
    """The standard OSError of the errno, with errno, strerror and the path
    as given."""
    path = tmp_path / name
    with pytest.raises(error) as raised:
        function(path, profile="2b")
    assert (raised.value.errno, raised.value.filename) == (number, path)
    assert raised.value.strerror == "could not read input: " + os.strerror(number)
    assert not isinstance(raised.value, ValidationError)


# ---------------------------------------------------------------------------
# Safety limits during validation


def _flate_documents():
    """Documents whose loading inflates a Flate stream, each with a decoded-size
    limit that only that stream exceeds: a cross-reference stream (42 decoded
    bytes), and an object stream (about 90 bytes) holding the catalog and the
    page tree, found through a cross-reference stream that fits the limit."""
    builder, catalog = minimal_builder()
    xref_only = builder.build(catalog, xref_stream=True)
    builder, catalog = minimal_builder()
    with_object_stream = builder.build(catalog, xref_stream=True, object_stream=[1, 2])
    return {"xref-stream": (xref_only, 8), "object-stream": (with_object_stream, 50)}


FLATE_DOCUMENTS = _flate_documents()


def outcome(function, data, write_pdf, **options):
    """What the call gives, comparable across calls: a report's JSON text, or the yes/no answer."""
    result = call(function, data, write_pdf, profile="2b", **options)
    return result if isinstance(result, bool) else result.to_json()


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
def test_input_size_limit(function, write_pdf):
    data = minimal_pdf()
    size = len(data)
    # A limit the input just meets changes nothing.
    assert outcome(function, data, write_pdf, limits=SafetyLimits(max_input_size=size)) == outcome(
        function, data, write_pdf
    )

    expected = f"input is {size} bytes, exceeding the {size - 1}-byte limit"
    with pytest.raises(SafetyLimitError, match="^" + expected + "$"):
        call(function, data, write_pdf, profile="2b", limits=SafetyLimits(max_input_size=size - 1))


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
def test_object_count_limit(function, write_pdf):
    with pytest.raises(SafetyLimitError, match=r"^PDF contains \d+ objects, exceeding the 0-object limit$"):
        call(function, minimal_pdf(), write_pdf, profile="2b", limits=SafetyLimits(max_object_count=0))


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
@pytest.mark.parametrize("name", FLATE_DOCUMENTS)
def test_decoded_stream_limit_during_loading(function, name, write_pdf):
    data, limit = FLATE_DOCUMENTS[name]
    within = outcome(function, data, write_pdf, limits=SafetyLimits(max_decoded_stream_size=100))
    assert within == outcome(function, data, write_pdf)
    with pytest.raises(SafetyLimitError):
        call(function, data, write_pdf, profile="2b", limits=SafetyLimits(max_decoded_stream_size=limit))


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
@pytest.mark.parametrize(
    "data", [minimal_pdf(), *(data for data, _ in FLATE_DOCUMENTS.values()), large_document(pages=3, content_repeats=50)]
)
def test_unlimited_never_reaches_a_limit(function, data, write_pdf):
    # The same outcome as under the default limits, which these documents stay within.
    assert outcome(function, data, write_pdf, limits=SafetyLimits.unlimited()) == outcome(function, data, write_pdf)


def test_limits_are_copied_at_the_call():
    limits = SafetyLimits(max_object_count=0)
    with pytest.raises(SafetyLimitError):
        validate_pdf_bytes(minimal_pdf(), profile="2b", limits=limits)
    limits.max_object_count = 10
    assert validate_pdf_bytes(minimal_pdf(), profile="2b", limits=limits).rules.total == 144


# ---------------------------------------------------------------------------
# SafetyLimits


def test_safety_limits_defaults():
    for limits in (SafetyLimits(), SafetyLimits(**{name: None for name in DEFAULT_LIMITS})):
        assert {name: getattr(limits, name) for name in DEFAULT_LIMITS} == DEFAULT_LIMITS
    for name, value in DEFAULT_LIMITS.items():
        assert getattr(SafetyLimits, "DEFAULT_" + name.upper()) == value
    assert repr(SafetyLimits()) == str(SafetyLimits()) == (
        "SafetyLimits(max_input_size=268435456, max_decoded_stream_size=33554432, "
        "max_total_decoded_content_size=268435456, max_form_invocations=10000, max_object_count=1000000, "
        "max_reference_depth=256, max_xref_revisions=1024, max_table_span=1024, max_table_grid_rows=1024, "
        "max_table_grid_columns=1024, max_table_grid_cells=1000000, max_unicode_cmap_mappings=1000000)"
    )


@pytest.mark.parametrize("name", DEFAULT_LIMITS)
def test_safety_limits_values(name):
    limits = SafetyLimits(**{name: 0})
    assert getattr(limits, name) == 0
    assert all(getattr(limits, other) == value for other, value in DEFAULT_LIMITS.items() if other != name)
    setattr(limits, name, U64_MAX)
    assert getattr(limits, name) == U64_MAX
    setattr(limits, name, True)
    assert getattr(limits, name) == 1


@pytest.mark.parametrize("value, error", [(-1, OverflowError), (2**64, OverflowError), ("1", TypeError), (1.0, TypeError)])
@pytest.mark.parametrize("how", ["constructor", "attribute"])
def test_safety_limits_conversion_errors(value, error, how):
    limits = SafetyLimits()
    with pytest.raises(error) as raised:
        if how == "constructor":
            SafetyLimits(max_input_size=value)
        else:
            limits.max_input_size = value
    assert limits.max_input_size == DEFAULT_LIMITS["max_input_size"]
    # Both name the field.
    assert str(raised.value).startswith("argument 'max_input_size': ")


@pytest.mark.parametrize("args, kwargs", [((10,), {}), ((), {"max_size": 1})])
def test_safety_limits_constructor_is_keyword_only(args, kwargs):
    with pytest.raises(TypeError):
        SafetyLimits(*args, **kwargs)


def test_safety_limits_unlimited():
    limits = SafetyLimits.unlimited()
    assert all(getattr(limits, name) == U64_MAX for name in DEFAULT_LIMITS)
    assert repr(limits).count(str(U64_MAX)) == 12
    assert SafetyLimits.unlimited.__doc__ == "Disable all configurable safety limits. Use only with trusted files."
    assert str(inspect.signature(SafetyLimits.unlimited)) == "()"


# ---------------------------------------------------------------------------
# Module and class shape


@pytest.mark.parametrize("function", ALL_FUNCTIONS)
def test_function_signatures(function):
    first = "path" if function in (validate_pdf, is_pdf_compliant) else "data"
    assert str(inspect.signature(function)) == f"({first}, *, profile=None, limits=None)"


def test_class_signatures():
    expected = "(*, " + ", ".join(f"{name}=None" for name in DEFAULT_LIMITS) + ")"
    assert str(inspect.signature(SafetyLimits)) == expected
    assert str(inspect.signature(ValidationReport.to_json)) == "(self, /)"


def test_module_contents_order():
    names = [name for name in vars(_vaskel) if not name.startswith("__")]
    assert names == [
        "ValidationError", "ParseError", "SafetyLimitError", "ProfileError",
        "SafetyLimits", "PdfObjectId", "PdfDocument", "ValidationCounts", "ValidationReport",
        "ValidationFailure", "ValidationCheckCounts",
        "is_pdf_compliant", "is_pdf_compliant_bytes", "validate_pdf", "validate_pdf_bytes",
    ]  # fmt: skip
    assert all(getattr(vaskel, name) is getattr(_vaskel, name) for name in names)


@pytest.mark.parametrize("cls", RESULT_CLASSES)
def test_result_classes_cannot_be_constructed(cls):
    assert cls.__name__ == cls.__qualname__
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("cls", [*RESULT_CLASSES, SafetyLimits])
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


def test_result_attributes_are_read_only():
    report = validate_pdf_bytes(minimal_pdf(), profile="2b")
    with pytest.raises(AttributeError):
        report.is_compliant = False
    with pytest.raises(AttributeError):
        report.document.page_count = 2


# ---------------------------------------------------------------------------
# Threads


def test_other_threads_run_while_a_validation_is_in_progress():
    """While the main thread validates a large document, a second thread
    completes validations of its own. With a switch interval far longer than
    the test, the second thread can only hold the interpreter lock when the
    main thread releases it, so every call it completes between the two reads
    of the counter ran while the main thread was inside the validator."""
    large = large_document(pages=400, content_repeats=2000, filler_objects=20000)
    small = minimal_pdf()
    go, stop = threading.Event(), threading.Event()
    completed = [0]

    def worker():
        go.wait()
        while not stop.is_set():
            is_pdf_compliant_bytes(small, profile="2b")
            completed[0] += 1

    thread = threading.Thread(target=worker)
    previous = sys.getswitchinterval()
    sys.setswitchinterval(60.0)
    try:
        thread.start()
        before = completed[0]
        go.set()
        report = validate_pdf_bytes(large, profile="2b")
        during = completed[0] - before
        stop.set()
        thread.join()
    finally:
        stop.set()
        go.set()
        sys.setswitchinterval(previous)
    assert during > 0
    assert report.document.object_count > 20000


def test_parallel_validations_match_sequential_ones():
    documents = [large_document(pages=20 + index, content_repeats=500) for index in range(4)]
    expected = [validate_pdf_bytes(data, profile="2b").to_json() for data in documents]
    results = [None] * len(documents)

    def validate(index):
        results[index] = validate_pdf_bytes(documents[index], profile="2b").to_json()

    threads = [threading.Thread(target=validate, args=(index,)) for index in range(len(documents))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == expected
