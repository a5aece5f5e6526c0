"""The rule catalogue against the engine's rule table, the clauses it must
cite, and finding an entry by any profile's form of a rule id."""

import pytest

from report_reading import reported_id, rule_table
from vaskel import ValidationProfile, catalogue

STANDARD = {"1": "ISO 19005-1:2005", "2": "ISO 19005-2:2011", "3": "ISO 19005-3:2012", "u": "ISO 14289-1:2014"}


def test_every_rule_of_the_table_has_one_complete_entry():
    table = {rule: codes for rule, codes, _, _ in rule_table()}
    entries = catalogue.entries()
    assert [entry.rule for entry in entries] == [rule for rule, _, _, _ in rule_table()]
    for entry in entries:
        assert set(entry.profiles) == table[entry.rule], entry.rule
        # One clause per standard that checks the rule, no other.
        assert sorted(clause.standard for clause in entry.clauses) == sorted(
            {STANDARD[code[0]] for code in entry.profiles}
        ), entry.rule
        assert entry.title.strip() and "\n" not in entry.title, entry.rule
        assert len(entry.explanation) > len(entry.title), entry.rule
        # Matterhorn failure conditions belong to PDF/UA rules only.
        assert not entry.matterhorn or entry.profiles == ("ua1",), entry.rule


# Clauses and Matterhorn failure conditions that are settled: a rule, a
# profile, the citation its report must show, and the failure conditions.
SETTLED = [
    ("PDFA1B-HEADER-001", "1b", "ISO 19005-1:2005 6.1.2", ()),
    ("PDFA1B-HEADER-001", "3u", "ISO 19005-3:2012 6.1.2", ()),
    ("PDFA1B-TRAILER-ID-001", "2b", "ISO 19005-2:2011 6.1.3", ()),
    ("PDFA1B-ENCRYPTION-001", "1a", "ISO 19005-1:2005 6.1.3", ()),
    ("PDFA1B-STREAM-LZW-001", "1b", "ISO 19005-1:2005 6.1.10", ()),
    ("PDFA1B-INTEGER-RANGE-001", "1b", "ISO 19005-1:2005 6.1.12", ()),
    ("PDFA1B-INTEGER-RANGE-001", "2u", "ISO 19005-2:2011 6.1.13", ()),
    ("PDFA1B-NAMES-EMBEDDED-FILES-001", "1b", "ISO 19005-1:2005 6.1.11", ()),
    ("PDFA1B-OPTIONAL-CONTENT-001", "1b", "ISO 19005-1:2005 6.1.13", ()),
    ("PDFA1B-ID-SCHEMA-001", "1b", "ISO 19005-1:2005 6.7.11", ()),
    ("PDFA1B-ID-PART-001", "2b", "ISO 19005-2:2011 6.6.4", ()),
    ("PDFA1A-ID-CONFORMANCE-001", "3a", "ISO 19005-3:2012 6.6.4", ()),
    ("PDFA1B-XMP-EXTENSION-CONTAINER-001", "1b", "ISO 19005-1:2005 6.7.8", ()),
    ("PDFA1B-INFO-TITLE-001", "1b", "ISO 19005-1:2005 6.7.3", ()),
    ("PDFA1B-OUTPUTINTENT-001", "1b", "ISO 19005-1:2005 6.2.2", ()),
    ("PDFA1B-OUTPUTINTENT-001", "2b", "ISO 19005-2:2011 6.2.3", ()),
    ("PDFA1B-DEVICE-RGB-001", "2b", "ISO 19005-2:2011 6.2.4.3", ()),
    ("PDFA1B-FONT-EMBEDDING-001", "1b", "ISO 19005-1:2005 6.3.4", ()),
    ("PDFA1B-FONT-EMBEDDING-001", "2b", "ISO 19005-2:2011 6.2.11.4.1", ()),
    ("PDFA1B-CID-SUBSET-CIDSET-001", "3b", "ISO 19005-3:2012 6.2.11.4.2", ()),
    ("PDFA1B-NOTDEF-GLYPH-001", "2u", "ISO 19005-2:2011 6.2.11.8", ()),
    ("PDFA1B-EXTGSTATE-SMASK-001", "1b", "ISO 19005-1:2005 6.4", ()),
    ("PDFA1B-EXTGSTATE-BLEND-MODE-001", "1a", "ISO 19005-1:2005 6.4", ()),
    ("PDFA1B-ANNOTATION-SUBTYPE-001", "1b", "ISO 19005-1:2005 6.5.2", ()),
    ("PDFA1B-ANNOTATION-SUBTYPE-001", "2b", "ISO 19005-2:2011 6.3.1", ()),
    ("PDFA1B-ANNOTATION-FLAGS-001", "1b", "ISO 19005-1:2005 6.5.3", ()),
    ("PDFA1B-ACTION-TYPE-001", "1b", "ISO 19005-1:2005 6.6.1", ()),
    ("PDFA1B-ACTION-TYPE-001", "3b", "ISO 19005-3:2012 6.5.1", ()),
    ("PDFA1B-OPTIONAL-CONTENT-AS-001", "2b", "ISO 19005-2:2011 6.9", ()),
    ("PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", "3b", "ISO 19005-3:2012 6.8", ()),
    ("PDFUA1-ID-SCHEMA-001", "ua1", "ISO 14289-1:2014 5", ("06-002",)),
    ("PDFUA1-ENCRYPTION-P-001", "ua1", "ISO 14289-1:2014 7.16", ("26-001", "26-002")),
    ("PDFUA1-FONT-EMBEDDING-001", "ua1", "ISO 14289-1:2014 7.21.4.1", ()),
    ("PDFUA1-HEADING-NESTING-001", "ua1", "ISO 14289-1:2014 7.4.2", ("14-002", "14-003")),
    ("PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", "ua1", "ISO 14289-1:2014 7.3", ("13-004",)),
    ("PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", "ua1", "ISO 14289-1:2014 7.7", ("17-002",)),
    ("PDFUA1-NOTE-ID-UNIQUE-001", "ua1", "ISO 14289-1:2014 7.9", ("19-004",)),
    ("PDFUA1-OPTIONAL-CONTENT-AS-001", "ua1", "ISO 14289-1:2014 7.10", ("20-003",)),
    ("PDFUA1-FILE-SPEC-F-AND-UF-001", "ua1", "ISO 14289-1:2014 7.11", ("21-001",)),
    ("PDFUA1-DYNAMIC-XFA-001", "ua1", "ISO 14289-1:2014 7.15", ("25-001",)),
    ("PDFUA1-FORM-REFERENCE-001", "ua1", "ISO 14289-1:2014 7.20", ("30-001",)),
]


@pytest.mark.parametrize("rule, profile, citation, matterhorn", SETTLED)
def test_settled_clauses(rule, profile, citation, matterhorn):
    entry = catalogue.lookup(reported_id(rule, profile))
    assert entry is not None and entry.rule == rule
    assert entry.clause(profile).citation == citation
    assert entry.matterhorn == matterhorn


def test_lookup_finds_every_reported_form_and_nothing_else():
    for rule, codes, _, _ in rule_table():
        for profile in codes:
            found = catalogue.lookup(reported_id(rule, profile))
            assert found is not None and found.rule == rule and profile in found.profiles
    # A-level and B-level rows share their reported form only under the
    # profiles that check them.
    assert catalogue.lookup("PDFA2A-ID-CONFORMANCE-001").rule == "PDFA1A-ID-CONFORMANCE-001"
    assert catalogue.lookup("PDFA2U-ID-CONFORMANCE-001").rule == "PDFA1B-ID-CONFORMANCE-001"
    assert catalogue.lookup(" pdfa3u-header-001 ").rule == "PDFA1B-HEADER-001"
    assert catalogue.lookup("PDFA2B-ICCBASED-CMYK-OVERPRINT-001").rule == "PDFA1B-ICCBased-CMYK-OVERPRINT-001"
    # Forms that no report writes: an A-level rule under a B level, the
    # untouched PDF/A-1 id under PDF/A-1a, a rule of another family.
    for unknown in ("PDFA2B-LANG-001", "PDFA1A-HEADER-001", "PDFA2B-NOTE-ID-001", "PDFUA1-HEADER-002", ""):
        assert catalogue.lookup(unknown) is None, unknown


def test_entries_and_clause_of_one_profile():
    ua = catalogue.entries(ValidationProfile.PDFUA_1)
    assert ua and all(entry.rule.startswith("PDFUA1-") for entry in ua)
    assert catalogue.entries("1b") == catalogue.entries(ValidationProfile.PDFA_1B)
    entry = catalogue.lookup("PDFA1B-REAL-MINIMUM-001")
    assert entry.clause("1b") is None
    assert entry.reported_id(ValidationProfile.PDFA_3A) == "PDFA3A-REAL-MINIMUM-001"
