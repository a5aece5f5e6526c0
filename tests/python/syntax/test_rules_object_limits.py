"""Object-size rules end to end: integers, reals, strings, names, arrays and
dictionaries in the objects of the file, and the differences between
PDF/A-1 and PDF/A-2/3."""

import pytest

from pdf_builder import pdfa_builder, pdfa_document, pdfua_builder
from report_reading import failures_of, reported_id

INTEGER = "an integer is outside the inclusive PDF/A-1 range"
REAL = "a real number is outside the inclusive PDF/A range"
REAL_MINIMUM = "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum"
STRING = "a string exceeds the PDF/A string-length limit"
NAME = "a name exceeds the 127-byte PDF/A-1 limit"
ARRAY = "an array exceeds the 8,191-entry PDF/A-1 limit"
DICTIONARY = "a dictionary exceeds the 4,095-entry PDF/A-1 limit"


def with_values(profile: str, *values: str, **build_options) -> tuple[bytes, list[int]]:
    """A PDF/A document of the profile's part with one extra object per value."""
    builder, catalog = pdfa_builder(int(profile[0]), profile[1])
    numbers = [builder.add(f"<< /Value {value} >>") for value in values]
    return builder.build(catalog, **build_options), numbers


def dictionary_of(entries: int, null_entries: int = 0) -> str:
    return "<<" + "".join(f"/K{i} {'null' if i < null_entries else '1'} " for i in range(entries)) + ">>"


# Each value, and the rule it breaks under PDF/A-1 and under PDF/A-2/3 (None: passes).
CASES = [
    pytest.param("2147483647", None, None, id="largest integer"),
    pytest.param("-2147483648", None, None, id="smallest integer"),
    pytest.param("2147483648", ("PDFA1B-INTEGER-RANGE-001", INTEGER), ("PDFA1B-INTEGER-RANGE-001", INTEGER), id="integer above"),
    pytest.param("-2147483649", ("PDFA1B-INTEGER-RANGE-001", INTEGER), ("PDFA1B-INTEGER-RANGE-001", INTEGER), id="integer below"),
    pytest.param("32767.0", None, None, id="real 32767"),
    pytest.param("-40000.0", ("PDFA1B-REAL-RANGE-001", REAL), None, id="real 40000"),
    pytest.param("4" + "0" * 38 + ".0", ("PDFA1B-REAL-RANGE-001", REAL), ("PDFA1B-REAL-RANGE-001", REAL), id="real 4e38"),
    pytest.param("0." + "0" * 39 + "1", None, ("PDFA1B-REAL-MINIMUM-001", REAL_MINIMUM), id="real 1e-40"),
    pytest.param("0.0", None, None, id="real zero"),
    pytest.param("(" + "a" * 32767 + ")", None, None, id="string of 32767 bytes"),
    pytest.param("<" + "41" * 32768 + ">", None, ("PDFA1B-STRING-LENGTH-001", STRING), id="hex string of 32768 bytes"),
    pytest.param("(" + "a" * 65536 + ")", ("PDFA1B-STRING-LENGTH-001", STRING), ("PDFA1B-STRING-LENGTH-001", STRING), id="string of 65536 bytes"),
    pytest.param("/" + "n" * 127, None, None, id="name of 127 bytes"),
    pytest.param("/" + "n" * 128, ("PDFA1B-NAME-LENGTH-001", NAME), ("PDFA1B-NAME-LENGTH-001", NAME), id="name of 128 bytes"),
    pytest.param("/#41" + "n" * 126, None, None, id="name of 127 bytes with an escape"),
    pytest.param("[" + "0 " * 8191 + "]", None, None, id="array of 8191"),
    pytest.param("[" + "0 " * 8192 + "]", ("PDFA1B-ARRAY-LENGTH-001", ARRAY), None, id="array of 8192"),
    pytest.param(dictionary_of(4095), None, None, id="dictionary of 4095"),
    pytest.param(dictionary_of(4096, 1), None, None, id="dictionary of 4096 with a null"),
    pytest.param(dictionary_of(4096), ("PDFA1B-DICTIONARY-LENGTH-001", DICTIONARY), None, id="dictionary of 4096"),
]


@pytest.mark.parametrize("value, pdfa_1, pdfa_2", CASES)
@pytest.mark.parametrize("profile", ["1b", "2b", "3u"])
def test_value_limits(value, pdfa_1, pdfa_2, profile):
    data, [number] = with_values(profile, value)
    expected = pdfa_1 if profile[0] == "1" else pdfa_2
    if expected is None:
        assert failures_of(data, profile) == ([], 0)
    else:
        assert failures_of(data, profile) == ([(reported_id(expected[0], profile), expected[1], (number, 0))], 1)


def test_values_inside_an_object_stream_are_read_from_the_reader():
    builder, catalog = pdfa_builder(2, "b")
    compressed = builder.add("<< /Value [ 1 << /A 2147483648 >> ] >>")
    data = builder.build(catalog, xref_stream=True, object_stream=[compressed])
    assert failures_of(data, "2b") == ([("PDFA2B-INTEGER-RANGE-001", INTEGER, (compressed, 0))], 1)


def test_value_in_the_trailer_names_object_0_0():
    data = pdfa_document(1, "b", trailer_extra="/Extra 2147483648")
    assert failures_of(data, "1b") == ([("PDFA1B-INTEGER-RANGE-001", INTEGER, (0, 0))], 1)


def test_several_instances_give_one_failure():
    data, _ = with_values("1b", "2147483648", "[2147483648]")
    assert failures_of(data, "1b") == ([("PDFA1B-INTEGER-RANGE-001", INTEGER, None)], 2)


def test_only_the_last_value_of_a_repeated_key_counts():
    builder, catalog = pdfa_builder(1, "b")
    builder.add("<< /A 2147483648 /A 1 >>")
    assert failures_of(builder.build(catalog), "1b") == ([], 0)


def test_real_minimum_counts_every_instance_and_names_the_first_object():
    data, numbers = with_values("3b", "0." + "0" * 39 + "1", "[-0." + "0" * 39 + "1]")
    assert failures_of(data, "3b") == ([("PDFA3B-REAL-MINIMUM-001", REAL_MINIMUM, (numbers[0], 0))], 2)


def test_pdfua_has_no_object_limits():
    builder, catalog = pdfua_builder()
    builder.add("<< /Value 2147483648 /Name /" + "n" * 200 + " >>")
    assert failures_of(builder.build(catalog), "ua1") == ([], 0)
