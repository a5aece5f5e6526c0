/*
 * Checks the catalog metadata stream, the XMP packet, the PDF/A and PDF/UA identification schemas
 * and the information dictionary, and works out which profile the XMP declares. It reads only
 * fields computed earlier on PdfDocument and XmpMetadata, such as flags, value lists and sets of
 * failed test numbers or failing names, and parses nothing itself. Each validator turns those
 * fields into Metadata-category failures pushed into the caller's sink, using the FixedRule and
 * NumberedRule constants for ids and messages. declared_profile and declared_profiles both go
 * through declaring_xmp, and has_xmp_preflight_failure repeats most of the packet and
 * identification conditions as a single yes or no. The table at the end lists each rule id with
 * the profiles it applies to.
 */
#include "metadata/metadata.hpp"

#include <utf8proc.h>

#include <set>
#include <string>
#include <string_view>

#include "metadata/dates.hpp"
#include "metadata/xmp.hpp"
#include "engine/rules.hpp"
#include "engine/text.hpp"

namespace vaskel {

namespace {

// Each FixedRule pairs a rule id with its message; the ones whose message ends in ": " have names
// or an error text appended when they are pushed.
constexpr FixedRule metadata_structure{"PDFA1B-METADATA-STRUCTURE-001",
                                          "catalog Metadata must resolve to a stream with /Type /Metadata and "
                                          "/Subtype /XML"};
constexpr FixedRule metadata_filter{"PDFA1B-METADATA-FILTER-001",
                                       "the catalog metadata stream dictionary contains a Filter key"};
// validate_metadata_stream appends the parser's error text directly after the colon and space.
constexpr FixedRule xmp_unparsable{"PDFA1B-XMP-001", "XMP metadata cannot be parsed: "};
constexpr FixedRule packet_bytes{"PDFA1B-XMP-PACKET-BYTES-001",
                                    "the XMP packet header contains the forbidden bytes attribute"};
constexpr FixedRule packet_encoding{"PDFA1B-XMP-PACKET-ENCODING-001",
                                       "the XMP packet header contains the forbidden encoding attribute"};
constexpr FixedRule xmp_encoding{"PDFA1B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8"};
// push_joined appends the failing names from the matching XmpMetadata set, separated by commas.
constexpr FixedRule predefined_property{"PDFA1B-XMP-PREDEFINED-PROPERTY-001",
                                          "XMP uses undefined predefined-schema properties: "};
constexpr FixedRule predefined_value_type{"PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
                                             "XMP predefined-schema properties use incompatible value shapes: "};
constexpr FixedRule extension_property_definition{
    "PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
    "XMP extension properties are absent from the current extension schemas: "};
// Has no colon because it is pushed without names, as a summary next to the two named rules before
// it.
constexpr FixedRule property_definition{
    "PDFA1B-XMP-PROPERTY-DEFINITION-001",
    "XMP contains a property not defined by a predefined or declared extension schema"};
constexpr FixedRule extension_value_shape{"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
                                             "XMP extension properties use incompatible declared value shapes: "};

// Extension-schema container tests by number.
constexpr NumberedRule extension_test_rules[] = {
    {1, "PDFA1B-XMP-EXTENSION-FIELDS-001", "an XMP extension-schema object contains a field not defined by PDF/A-1"},
    {2, "PDFA1B-XMP-EXTENSION-CONTAINER-001", "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag"},
    {3, "PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001", "an extension schema definition has an invalid pdfaSchema:schema field"},
    {4, "PDFA1B-XMP-EXTENSION-SCHEMA-NAMESPACE-001",
     "an extension schema definition has an invalid pdfaSchema:namespaceURI field"},
    {5, "PDFA1B-XMP-EXTENSION-SCHEMA-PREFIX-001", "an extension schema definition has an invalid pdfaSchema:prefix field"},
    {6, "PDFA1B-XMP-EXTENSION-SCHEMA-PROPERTIES-001", "an extension schema definition has an invalid property sequence"},
    {7, "PDFA1B-XMP-EXTENSION-SCHEMA-VALUE-TYPES-001",
     "an extension schema definition has an invalid value-type sequence"},
    {8, "PDFA1B-XMP-EXTENSION-PROPERTY-NAME-001", "an extension-schema property has an invalid pdfaProperty:name field"},
    {9, "PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
     "an extension-schema property has an invalid or undefined value type"},
    {10, "PDFA1B-XMP-EXTENSION-PROPERTY-CATEGORY-001", "an extension-schema property has an invalid category"},
    {11, "PDFA1B-XMP-EXTENSION-PROPERTY-DESCRIPTION-001", "an extension-schema property has an invalid description"},
    {12, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAME-001", "an extension-schema value type has an invalid pdfaType:type field"},
    {13, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001", "an extension-schema value type has an invalid namespace URI"},
    {14, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-PREFIX-001", "an extension-schema value type has an invalid prefix field"},
    {15, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001", "an extension-schema value type has an invalid description"},
    {16, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-FIELDS-001", "an extension-schema value type has an invalid field sequence"},
    {17, "PDFA1B-XMP-EXTENSION-FIELD-NAME-001", "an extension-schema field has an invalid name"},
    {18, "PDFA1B-XMP-EXTENSION-FIELD-VALUE-TYPE-001", "an extension-schema field has an invalid or undefined value type"},
    {19, "PDFA1B-XMP-EXTENSION-FIELD-DESCRIPTION-001", "an extension-schema field has an invalid description"},
};

// Identification prefix rules by test number.
constexpr NumberedRule pdfa_prefix_rules[] = {
    {4, "PDFA1B-ID-PART-PREFIX-001",
     "the PDF/A identification part property uses a lexical prefix other than pdfaid"},
    {5, "PDFA1B-ID-CONFORMANCE-PREFIX-001",
     "the PDF/A identification conformance property uses a lexical prefix other than pdfaid"},
    {6, "PDFA1B-ID-AMD-PREFIX-001", "the PDF/A identification amd property uses a lexical prefix other than pdfaid"},
    {7, "PDFA1B-ID-CORR-PREFIX-001",
     "the PDF/A identification corr property uses a lexical prefix other than pdfaid"},
};
// The test numbers 3 to 5 are looked up in pdfua_identification_prefix_failed_tests, which is a
// separate set from the PDF/A prefix tests 4 to 7.
constexpr NumberedRule pdfua_prefix_rules[] = {
    {3, "PDFUA1-ID-PART-PREFIX-001",
     "the PDF/UA identification part property uses a lexical prefix other than pdfuaid"},
    {4, "PDFUA1-ID-AMD-PREFIX-001", "the PDF/UA identification amd property uses a lexical prefix other than pdfuaid"},
    {5, "PDFUA1-ID-CORR-PREFIX-001",
     "the PDF/UA identification corr property uses a lexical prefix other than pdfuaid"},
};

constexpr FixedRule pdfa_schema{"PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema"};
// Only ids are kept for the part and conformance rules because require_single_declared_value
// builds their messages at run time. It picks its check from the id text, so these ids must keep
// "CONFORMANCE" in the conformance ids and leave it out of the part id.
constexpr std::string_view pdfa_part_rule = "PDFA1B-ID-PART-001";
// validate_pdfa_identification uses this id for profiles where requires_tagged_structure holds and
// the B id for all others.
constexpr std::string_view pdfa_conformance_a_rule = "PDFA1A-ID-CONFORMANCE-001";
constexpr std::string_view pdfa_conformance_b_rule = "PDFA1B-ID-CONFORMANCE-001";

constexpr FixedRule pdfua_schema{"PDFUA1-ID-SCHEMA-001", "XMP does not contain the PDF/UA Identification schema"};
// The id doubles as the rule for the single-value part check, and its "PDFUA1" prefix makes that
// check expect the integer 1. The fixed message is used only when there is no XMP at all.
constexpr FixedRule pdfua_part_missing{"PDFUA1-ID-PART-001", "XMP has no pdfuaid:part declaration"};
constexpr FixedRule pdfua_metadata_structure{"PDFUA1-METADATA-STRUCTURE-001",
                                                "the document catalog Metadata entry must resolve to a stream with "
                                                "/Type /Metadata and /Subtype /XML"};
constexpr FixedRule pdfua_title{"PDFUA1-METADATA-TITLE-001",
                                   "the catalog Metadata stream must contain a dc:title entry"};
constexpr FixedRule pdfua_language{"PDFUA1-METADATA-LANGUAGE-001",
                                      "natural language for document metadata must be determinable from an "
                                      "x-default language alternative or the catalog /Lang"};

// Every failure in this file carries FailureCategory::Metadata.
void push(ValidationFailures& sink, const FixedRule& rule, std::optional<PdfObjectId> object_id) {
    sink.push(failure(rule.id, rule.message, object_id, FailureCategory::Metadata));
}

// A missing /Metadata entry counts as malformed too, so one rule covers absence and a wrong shape.
bool metadata_stream_malformed(const CatalogMetadataStream& stream) {
    return !stream.present || !stream.is_stream || !stream.type_is_metadata || !stream.subtype_is_xml;
}

// The object id is reported only when the catalog has a /Metadata entry; otherwise failures carry
// no object even if xmp_object is set.
std::optional<PdfObjectId> metadata_stream_id(const PdfDocument& document) {
    return document.catalog_metadata.present ? document.xmp_object : std::nullopt;
}

// The conformance letters a profile accepts.
std::string_view accepted_conformances(ValidationProfile profile) {
    // PdfA1b accepts either letter, so a 1b check passes a document that declares conformance A.
    if (profile == ValidationProfile::PdfA1b) return "AB";
    if (requires_tagged_structure(profile)) return "A";
    // Any other profile takes U when its level letter is u or U and B otherwise, so PdfA2u accepts
    // only "U" and PdfA2b only "B".
    return pdfa_level(profile) == 'u' || pdfa_level(profile) == 'U' ? "U" : "B";
}

std::string_view expected_conformance_text(ValidationProfile profile) {
    // This text only appears in failure messages; for PdfA1b it reads "one B" even though "A"
    // passes as well.
    if (requires_tagged_structure(profile)) return "one A";
    return accepted_conformances(profile) == "U" ? "one U" : "one B";
}

bool single_integer_equals(const std::vector<std::string>& values, int expected) {
    // Exactly one value is needed, and it must parse as an integer equal to expected. For example,
    // {"2"} against 2 passes, {"2","2"} fails on the count and {"x"} fails because it does not
    // parse.
    if (values.size() != 1) return false;
    const auto value = xmp::xmp_integer_value(values.front());
    return value && *value == expected;
}

bool single_conformance_accepted(const std::vector<std::string>& values, ValidationProfile profile) {
    // The value must be a single character found in the accepted letters. For PdfA1b, "A" passes,
    // "AB" fails on length, and an empty string or an empty list fails.
    return values.size() == 1 && values.front().size() == 1 &&
           accepted_conformances(profile).find(values.front().front()) != std::string_view::npos;
}

// Information dictionary entries and their XMP counterparts.
struct InfoRule {
    // The rule id reported when the Info entry and XMP disagree.
    std::string_view id;
    // The information dictionary key looked up in DocumentMetadata::values.
    std::string_view key;
    // A pointer to the XmpMetadata list that holds the XMP counterpart, read through ->* in
    // validate_info_consistency.
    std::vector<std::string> XmpMetadata::*values;
    // How the XMP side is named in the failure message.
    std::string_view label;
};

constexpr InfoRule info_title{"PDFA1B-INFO-TITLE-001", "Title", &XmpMetadata::title_x_default,
                              "dc:title['x-default']"};
// Author has no InfoRule because its check also needs creator_container_count, which compare_field
// does not read.
constexpr std::string_view info_author_rule = "PDFA1B-INFO-AUTHOR-001";
// These four are compared by exact text, in this order, after Title and Author.
constexpr InfoRule info_text_rules[] = {
    {"PDFA1B-INFO-SUBJECT-001", "Subject", &XmpMetadata::description_x_default, "dc:description['x-default']"},
    {"PDFA1B-INFO-KEYWORDS-001", "Keywords", &XmpMetadata::keywords, "pdf:Keywords"},
    {"PDFA1B-INFO-CREATOR-001", "Creator", &XmpMetadata::creator_tools, "xmp:CreatorTool"},
    {"PDFA1B-INFO-PRODUCER-001", "Producer", &XmpMetadata::producers, "pdf:Producer"},
};
// Both date rules are compared with dates_equivalent rather than texts_equal, and only under the
// guards at the end of validate_info_consistency.
constexpr InfoRule info_creation_date{"PDFA1B-INFO-CREATIONDATE-001", "CreationDate", &XmpMetadata::create_dates,
                                      "xmp:CreateDate"};
constexpr InfoRule info_modification_date{"PDFA1B-INFO-MODDATE-001", "ModDate", &XmpMetadata::modify_dates,
                                          "xmp:ModifyDate"};

using InfoComparator = bool (*)(std::string_view info_text, std::string_view xmp_text);

// A byte-for-byte comparison, with no trimming or Unicode normalisation.
bool texts_equal(std::string_view info_text, std::string_view xmp_text) { return info_text == xmp_text; }

// The rule passes when the XMP list holds exactly one item that agrees with
// the /Info text; it is evaluated only when /Info has the key.
void compare_field(const DocumentMetadata& info, const std::vector<std::string>& xmp_values, const InfoRule& rule,
                   std::optional<PdfObjectId> info_object, InfoComparator equivalent, ValidationFailures& sink) {
    const auto entry = info.values.find(std::string(rule.key));
    // When /Info lacks the key the rule is skipped, not failed.
    if (entry == info.values.end()) return;
    // An empty XMP list fails, and so does a list with two items even if both match. For example,
    // Info Title "A" against XMP {"A","A"} fails.
    if (xmp_values.size() == 1 && equivalent(entry->second, xmp_values.front())) return;
    // The message shows the Info text and the whole XMP list, so a failure on item count can be
    // told apart from a failure on the value.
    sink.push(failure(rule.id,
                      format("Info {} {} is not equivalent to {} {}", rule.key, quoted_text(entry->second),
                             rule.label, quoted_list(xmp_values)),
                      info_object, FailureCategory::Metadata));
}

// The predefined-value-type entry of an XMP basic date property whose value
// is not a date.
std::string failed_date_entry(std::string_view local_name) {
    // Builds "{" + xmp_basic_namespace + "}CreateDate (date)", the exact form the entries of
    // invalid_predefined_xmp_value_types take, so that contains() can match it.
    return "{" + std::string(xmp::xmp_basic_namespace) + "}" + std::string(local_name) + " (date)";
}

}  // namespace

void validate_metadata_stream(const PdfDocument& document, ValidationFailures& sink) {
    const CatalogMetadataStream& stream = document.catalog_metadata;
    const std::optional<PdfObjectId> object_id = metadata_stream_id(document);
    // The structure and filter checks are independent, so a malformed stream that has a /Filter
    // yields two failures.
    if (metadata_stream_malformed(stream)) push(sink, metadata_structure, object_id);
    // /Filter is tested only when the entry is a stream; has_filter is not read otherwise.
    if (stream.is_stream && stream.has_filter) push(sink, metadata_filter, object_id);
    // A parse error is reported only when no packet was produced; with no packet and no error
    // nothing is pushed here, and the absence is left to the identification checks.
    if (!document.xmp && document.xmp_parse_error) {
        sink.push(failure(xmp_unparsable.id, std::string(xmp_unparsable.message) + *document.xmp_parse_error,
                          document.xmp_object, FailureCategory::Metadata));
    }
}

void validate_xmp_packet(ValidationProfile profile, const PdfDocument& document, ValidationFailures& sink) {
    // Without a parsed packet every check below is skipped, so these rules never fire on a missing
    // packet.
    if (!document.xmp) return;
    const XmpMetadata& xmp = *document.xmp;
    const std::optional<PdfObjectId> object_id = document.xmp_object;
    if (xmp.packet_header_has_bytes) push(sink, packet_bytes, object_id);
    if (xmp.packet_header_has_encoding) push(sink, packet_encoding, object_id);
    // The actual UTF-8 encoding is required only for PDF/A-2 and 3, matching profiles::pdfa2_and_3
    // in the table.
    if (is_pdfa2_or_3(profile) && !xmp.actual_encoding_is_utf8) push(sink, xmp_encoding, object_id);
    // Pushes one failure per rule listing every name, in the set's sorted order, after the rule's
    // message. For example, {"a","b"} gives message + "a, b". An empty set pushes nothing.
    const auto push_joined = [&](const FixedRule& rule, const std::set<std::string>& names) {
        if (names.empty()) return;
        std::string message(rule.message);
        bool first = true;
        for (const std::string& name : names) {
            if (!first) message += ", ";
            message += name;
            first = false;
        }
        sink.push(failure(rule.id, message, object_id, FailureCategory::Metadata));
    };
    push_joined(predefined_property, xmp.invalid_predefined_xmp_properties);
    push_joined(predefined_value_type, xmp.invalid_predefined_xmp_value_types);
    push_joined(extension_property_definition, xmp.undefined_extension_xmp_properties);
    // For PDF/A-2 and 3 an undefined predefined or extension property also raises the unnamed
    // summary rule. Value type mismatches do not raise it.
    if (is_pdfa2_or_3(profile) &&
        (!xmp.invalid_predefined_xmp_properties.empty() || !xmp.undefined_extension_xmp_properties.empty())) {
        push(sink, property_definition, object_id);
    }
    push_joined(extension_value_shape, xmp.invalid_extension_xmp_value_types);
    // Walking the table rather than the set keeps failures in test-number order and ignores any
    // test number the table does not hold.
    for (const NumberedRule& rule : extension_test_rules) {
        if (xmp.extension_schema_failed_tests.contains(rule.test)) {
            sink.push(failure(rule.id, rule.message, object_id, FailureCategory::Metadata));
        }
    }
    for (const NumberedRule& rule : pdfa_prefix_rules) {
        // Test 7 (the corr prefix) applies only to PDF/A-2 and 3, the same condition
        // has_xmp_preflight_failure uses and the table records.
        if (rule.test == 7 && !is_pdfa2_or_3(profile)) continue;
        if (xmp.identification_prefix_failed_tests.contains(rule.test)) {
            sink.push(failure(rule.id, rule.message, object_id, FailureCategory::Metadata));
        }
    }
}

std::optional<ValidationFailure> require_single_declared_value(const std::vector<std::string>& values,
                                                               ValidationProfile profile,
                                                               std::string_view expected_text,
                                                               std::string_view rule_id,
                                                               std::optional<PdfObjectId> object_id) {
    std::string_view label;
    bool passes = false;
    // Any PDF/UA id checks for the integer 1 whatever profile is passed.
    if (rule_id.starts_with("PDFUA1")) {
        label = "PDF/UA part";
        passes = single_integer_equals(values, 1);
    } else if (rule_id.find("CONFORMANCE") != std::string_view::npos) {
        label = "PDF/A conformance";
        passes = single_conformance_accepted(values, profile);
    } else {
        // All remaining ids check for the profile's part number.
        label = "PDF/A part";
        passes = single_integer_equals(values, pdfa_part(profile));
    }
    if (passes) return std::nullopt;
    // expected_text is used as given, so callers write the whole phrase, such as "one value 1" or
    // "one A".
    return failure(rule_id, format("XMP declares {} values {}, expected exactly {}", label, quoted_list(values),
                                   expected_text),
                   object_id, FailureCategory::Metadata);
}

void validate_pdfa_identification(ValidationProfile profile, const PdfDocument& document, ValidationFailures& sink) {
    const std::optional<PdfObjectId> object_id = metadata_stream_id(document);
    // Without XMP or without the PDF/A schema, only the schema failure is pushed; part and
    // conformance are not checked.
    if (!document.xmp || !document.xmp->pdfa_identification_present) {
        push(sink, pdfa_schema, object_id);
        return;
    }
    const XmpMetadata& xmp = *document.xmp;
    // For a part-2 profile this reads "one value 2".
    const std::string expected_part = format("one value {}", pdfa_part(profile));
    if (auto failed = require_single_declared_value(xmp.pdfa_parts, profile, expected_part, pdfa_part_rule, object_id)) {
        sink.push(std::move(*failed));
    }
    const std::string_view conformance_rule =
        requires_tagged_structure(profile) ? pdfa_conformance_a_rule : pdfa_conformance_b_rule;
    if (auto failed = require_single_declared_value(xmp.pdfa_conformances, profile,
                                                    expected_conformance_text(profile), conformance_rule, object_id)) {
        sink.push(std::move(*failed));
    }
}

void validate_pdfua_identification(const PdfDocument& document, ValidationFailures& sink) {
    const std::optional<PdfObjectId> object_id = metadata_stream_id(document);
    // The schema failure is pushed both when there is no packet and when the packet lacks the
    // PDF/UA schema.
    if (!document.xmp || !document.xmp->pdfua_identification_present) push(sink, pdfua_schema, object_id);
    if (!document.xmp) {
        // With no packet, the part failure uses the fixed message because there is no value list
        // to show.
        push(sink, pdfua_part_missing, object_id);
        return;
    }
    const XmpMetadata& xmp = *document.xmp;
    // The part is checked even when the schema is missing; the message then
    // names an empty list.
    if (auto failed = require_single_declared_value(xmp.pdfua_parts, ValidationProfile::PdfUa1, "one value 1",
                                                    pdfua_part_missing.id, object_id)) {
        sink.push(std::move(*failed));
    }
    // Prefix tests are read from the PDF/UA set even when the schema flag is false.
    for (const NumberedRule& rule : pdfua_prefix_rules) {
        if (xmp.pdfua_identification_prefix_failed_tests.contains(rule.test)) {
            sink.push(failure(rule.id, rule.message, object_id, FailureCategory::Metadata));
        }
    }
}

void validate_pdfua_metadata(const PdfDocument& document, bool catalog_contains_lang, ValidationFailures& sink) {
    const std::optional<PdfObjectId> object_id = metadata_stream_id(document);
    // Uses the same four-flag structure test as validate_metadata_stream, under the PDF/UA rule
    // id.
    if (metadata_stream_malformed(document.catalog_metadata)) push(sink, pdfua_metadata_structure, object_id);
    // A missing packet also counts as a missing title.
    if (!document.xmp || !document.xmp->dc_title_present) push(sink, pdfua_title, object_id);
    // The language rule needs a parsed packet, so with no XMP only the title failure is pushed. A
    // catalog /Lang clears it.
    if (document.xmp && document.xmp->lang_alt_without_x_default && !catalog_contains_lang) {
        push(sink, pdfua_language, object_id);
    }
}

namespace {

// Every declaration problem other than an absent declaration becomes invalid_profile_declaration
// with this text.
ValidationResult<ValidationProfile> invalid_declaration(std::string text) {
    return std::unexpected(ValidationError::invalid_profile_declaration(std::move(text)));
}

// The profile of the PDF/A identification schema's part and conformance.
ValidationResult<ValidationProfile> declared_pdfa_profile(const XmpMetadata& xmp) {
    // Zero or several part values both fail here, before any value is parsed.
    if (xmp.pdfa_parts.size() != 1) {
        return invalid_declaration("expected exactly one pdfaid:part value, found " + quoted_list(xmp.pdfa_parts));
    }
    const auto part = xmp::xmp_integer_value(xmp.pdfa_parts.front());
    if (!part) {
        return invalid_declaration(format("pdfaid:part value {} is not an integer", quoted_text(xmp.pdfa_parts.front())));
    }
    // Conformance may be absent, but more than one value is an error.
    if (xmp.pdfa_conformances.size() > 1) {
        return invalid_declaration("expected at most one pdfaid:conformance value, found " +
                                   quoted_list(xmp.pdfa_conformances));
    }
    const std::optional<std::string> conformance =
        xmp.pdfa_conformances.empty() ? std::nullopt : std::optional<std::string>(xmp.pdfa_conformances.front());
    // Only a single-character conformance can match. An absent, empty or longer value falls
    // through to the error below, so part 1 with no conformance is rejected.
    if (conformance && conformance->size() == 1) {
        const char level = conformance->front();
        using P = ValidationProfile;
        // Letters are compared in upper case only, and part 1 has no U level, so part 1 with "U"
        // or part 2 with "b" both reach the error.
        if (*part == 1 && level == 'B') return P::PdfA1b;
        if (*part == 1 && level == 'A') return P::PdfA1a;
        if (*part == 2 && level == 'B') return P::PdfA2b;
        if (*part == 2 && level == 'A') return P::PdfA2a;
        if (*part == 2 && level == 'U') return P::PdfA2u;
        if (*part == 3 && level == 'B') return P::PdfA3b;
        if (*part == 3 && level == 'A') return P::PdfA3a;
        if (*part == 3 && level == 'U') return P::PdfA3u;
    }
    // The conformance is shown as Some("…") or None in the error.
    const std::string shown = conformance ? "Some(" + quoted_text(*conformance) + ")" : std::string("None");
    return invalid_declaration(
        format("pdfaid:part {} and pdfaid:conformance {} do not identify a supported PDF/A profile", *part, shown));
}

// The profile of the PDF/UA identification schema's part.
ValidationResult<ValidationProfile> declared_pdfua_profile(const XmpMetadata& xmp) {
    // The PDF/UA part needs exactly one value that parses as an integer, and that integer must be
    // 1.
    if (xmp.pdfua_parts.size() != 1) {
        return invalid_declaration("expected exactly one pdfuaid:part value, found " + quoted_list(xmp.pdfua_parts));
    }
    const auto part = xmp::xmp_integer_value(xmp.pdfua_parts.front());
    if (!part) {
        return invalid_declaration(
            format("pdfuaid:part value {} is not an integer", quoted_text(xmp.pdfua_parts.front())));
    }
    if (*part != 1) return invalid_declaration(format("pdfuaid:part {} does not identify a supported PDF/UA profile", *part));
    return ValidationProfile::PdfUa1;
}

// The XMP packet that declares the profiles, or why there is none.
ValidationResult<const XmpMetadata*> declaring_xmp(const PdfDocument& document) {
    // A parse error is checked first, so an unparsable packet gives an invalid declaration, not a
    // missing one.
    if (!document.xmp && document.xmp_parse_error) {
        return std::unexpected(ValidationError::invalid_profile_declaration("XMP metadata could not be parsed: " +
                                                                            *document.xmp_parse_error));
    }
    if (!document.xmp) return std::unexpected(ValidationError::missing_profile_declaration());
    return &*document.xmp;
}

}  // namespace

ValidationResult<ValidationProfile> declared_profile(const PdfDocument& document) {
    // VASKEL_TRY returns early with declaring_xmp's error and otherwise binds xmp to a result
    // holding the packet pointer, hence the double dereference below.
    VASKEL_TRY(xmp, declaring_xmp(document));
    if ((*xmp)->pdfa_identification_present) {
        // A document carrying both schemas cannot declare a single profile; declared_profiles
        // handles that case.
        if ((*xmp)->pdfua_identification_present) {
            return invalid_declaration("both PDF/A and PDF/UA identification schemas are present");
        }
        return declared_pdfa_profile(**xmp);
    }
    // A packet with neither schema is treated like no packet, as a missing declaration.
    if (!(*xmp)->pdfua_identification_present) return std::unexpected(ValidationError::missing_profile_declaration());
    return declared_pdfua_profile(**xmp);
}

ValidationResult<DeclaredProfiles> declared_profiles(const PdfDocument& document) {
    VASKEL_TRY(xmp, declaring_xmp(document));
    DeclaredProfiles declared;
    // Each schema is evaluated separately, and its error is kept in its own field instead of
    // failing the whole.
    if ((*xmp)->pdfa_identification_present) declared.pdfa = declared_pdfa_profile(**xmp);
    if ((*xmp)->pdfua_identification_present) declared.pdfua = declared_pdfua_profile(**xmp);
    // The whole fails only when neither schema is present; one schema with an invalid declaration
    // still succeeds and carries the error.
    if (!declared.pdfa && !declared.pdfua) return std::unexpected(ValidationError::missing_profile_declaration());
    return declared;
}

bool has_xmp_preflight_failure(ValidationProfile profile, const PdfDocument& document) {
    // A missing packet is a preflight failure for every profile, including a parse failure.
    if (!document.xmp) return true;
    const XmpMetadata& xmp = *document.xmp;
    if (profile == ValidationProfile::PdfUa1) {
        // PdfUa1 looks only at the PDF/UA identification: schema presence, part value 1 and its
        // prefix tests. The packet header, encoding and extension schema checks are not applied.
        return !xmp.pdfua_identification_present || !single_integer_equals(xmp.pdfua_parts, 1) ||
               !xmp.pdfua_identification_prefix_failed_tests.empty();
    }
    // From here the conditions follow validate_xmp_packet and validate_pdfa_identification, so
    // each true result matches at least one failure those functions push for the profile.
    if (xmp.packet_header_has_bytes || xmp.packet_header_has_encoding) return true;
    if (is_pdfa2_or_3(profile) && !xmp.actual_encoding_is_utf8) return true;
    if (!xmp.pdfa_identification_present) return true;
    for (std::uint8_t test : xmp.identification_prefix_failed_tests) {
        // The same exemption as in validate_xmp_packet: a failed test 7 counts only for PDF/A-2
        // and 3.
        if (test != 7 || is_pdfa2_or_3(profile)) return true;
    }
    // A single entry in any failing-name set or any extension schema test is enough.
    if (!xmp.invalid_predefined_xmp_properties.empty() || !xmp.invalid_predefined_xmp_value_types.empty() ||
        !xmp.undefined_extension_xmp_properties.empty() || !xmp.invalid_extension_xmp_value_types.empty() ||
        !xmp.extension_schema_failed_tests.empty()) {
        return true;
    }
    // The identification values are checked last, with the same helpers
    // validate_pdfa_identification uses.
    return !single_integer_equals(xmp.pdfa_parts, pdfa_part(profile)) ||
           !single_conformance_accepted(xmp.pdfa_conformances, profile);
}

void validate_info_consistency(const PdfDocument& document, ValidationFailures& sink) {
    // With no packet, text fields are compared against this empty list, so every Info text key
    // that is present fails.
    const std::vector<std::string> no_values;
    const DocumentMetadata& info = document.info;
    const std::optional<PdfObjectId> info_object = document.info_object;
    const XmpMetadata* xmp = document.xmp ? &*document.xmp : nullptr;
    // The lambda returns a reference into the packet or into no_values; both outlive the calls
    // below.
    const auto values_of = [&](const InfoRule& rule) -> const std::vector<std::string>& {
        return xmp != nullptr ? xmp->*rule.values : no_values;
    };

    compare_field(info, values_of(info_title), info_title, info_object, texts_equal, sink);
    if (const auto author = info.values.find("Author"); author != info.values.end()) {
        // Author passes only when there is exactly one dc:creator container with exactly one entry
        // equal to the Info text. Two matching entries or two containers fail.
        const bool passes = xmp != nullptr && xmp->creator_container_count == 1 && xmp->creators.size() == 1 &&
                            xmp->creators.front() == author->second;
        if (!passes) {
            // Without a packet the XMP side is shown as None rather than as an empty list.
            const std::string shown = xmp != nullptr ? "Some(" + quoted_list(xmp->creators) + ")" : "None";
            sink.push(failure(info_author_rule,
                              format("Info Author {} does not equal the sole dc:creator entry {}",
                                     quoted_text(author->second), shown),
                              info_object, FailureCategory::Metadata));
        }
    }
    for (const InfoRule& rule : info_text_rules) {
        compare_field(info, values_of(rule), rule, info_object, texts_equal, sink);
    }

    // Dates are compared only with an XMP date whose value has the date shape.
    if (xmp == nullptr) return;
    // Unlike the text fields, an Info date with no XMP date, or with an XMP date flagged as not
    // having the date shape, is skipped rather than failed.
    if (!xmp->create_dates.empty() &&
        !xmp->invalid_predefined_xmp_value_types.contains(failed_date_entry("CreateDate"))) {
        compare_field(info, xmp->create_dates, info_creation_date, info_object, dates_equivalent, sink);
    }
    if (!xmp->modify_dates.empty() &&
        !xmp->invalid_predefined_xmp_value_types.contains(failed_date_entry("ModifyDate"))) {
        compare_field(info, xmp->modify_dates, info_modification_date, info_object, dates_equivalent, sink);
    }
}

// --- the rule table ------------------------------------------------------------

namespace {

// A short alias used by every row of the table below.
constexpr FailureCategory metadata = FailureCategory::Metadata;

// The XMP packet, identification, schema and information dictionary rules. One row per rule, in
// the order the rules are first named; "not_checked" marks rules whose checks
// are not built yet.
constexpr RuleSpec metadata_rules[] = {
    {"PDFUA1-METADATA-STRUCTURE-001", profiles::pdfua1, metadata},
    {"PDFUA1-METADATA-TITLE-001", profiles::pdfua1, metadata},
    {"PDFUA1-METADATA-LANGUAGE-001", profiles::pdfua1, metadata},
    {"PDFA1B-METADATA-STRUCTURE-001", profiles::pdfa, metadata},
    {"PDFA1B-METADATA-FILTER-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-PACKET-BYTES-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-PACKET-ENCODING-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-ENCODING-001", profiles::pdfa2_and_3, metadata},
    {"PDFUA1-ID-SCHEMA-001", profiles::pdfua1, metadata},
    {"PDFUA1-ID-PART-001", profiles::pdfua1, metadata},
    {"PDFUA1-ID-PART-PREFIX-001", profiles::pdfua1, metadata},
    {"PDFUA1-ID-AMD-PREFIX-001", profiles::pdfua1, metadata},
    {"PDFUA1-ID-CORR-PREFIX-001", profiles::pdfua1, metadata},
    {"PDFA1B-ID-SCHEMA-001", profiles::pdfa, metadata},
    {"PDFA1B-ID-PART-001", profiles::pdfa, metadata},
    {"PDFA1B-ID-CONFORMANCE-001", profiles::u_levels | profiles::b_levels, metadata},
    {"PDFA1B-ID-PART-PREFIX-001", profiles::pdfa, metadata},
    {"PDFA1B-ID-CONFORMANCE-PREFIX-001", profiles::pdfa, metadata},
    {"PDFA1B-ID-AMD-PREFIX-001", profiles::pdfa, metadata},
    {"PDFA1B-ID-CORR-PREFIX-001", profiles::pdfa2_and_3, metadata},
    {"PDFA1A-ID-CONFORMANCE-001", profiles::a_levels, metadata},
    {"PDFA1B-XMP-PREDEFINED-PROPERTY-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-PROPERTY-DEFINITION-001", profiles::pdfa2_and_3, metadata},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-FIELDS-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-CONTAINER-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAMESPACE-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PREFIX-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PROPERTIES-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-VALUE-TYPES-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-NAME-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-CATEGORY-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-DESCRIPTION-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAME-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-PREFIX-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-FIELDS-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-FIELD-NAME-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-FIELD-VALUE-TYPE-001", profiles::pdfa, metadata},
    {"PDFA1B-XMP-EXTENSION-FIELD-DESCRIPTION-001", profiles::pdfa, metadata},
    {"PDFA1B-INFO-TITLE-001", profiles::pdfa1, metadata},
    {"PDFA1B-INFO-AUTHOR-001", profiles::pdfa1, metadata},
    {"PDFA1B-INFO-SUBJECT-001", profiles::pdfa1, metadata},
    {"PDFA1B-INFO-KEYWORDS-001", profiles::pdfa1, metadata},
    {"PDFA1B-INFO-CREATOR-001", profiles::pdfa1, metadata},
    {"PDFA1B-INFO-PRODUCER-001", profiles::pdfa1, metadata},
    {"PDFA1B-INFO-CREATIONDATE-001", profiles::pdfa1, metadata},
    {"PDFA1B-INFO-MODDATE-001", profiles::pdfa1, metadata},
};

}  // namespace

// The span views a namespace-scope array, so it stays valid for the whole program.
std::span<const RuleSpec> rules::metadata() { return metadata_rules; }

}  // namespace vaskel
