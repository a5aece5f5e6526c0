#include "engine/json.hpp"

#include <nlohmann/json.hpp>

#include "engine/text.hpp"

namespace vaskel {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string to_json(const ValidationReport& report) {
    using nlohmann::ordered_json;
    ordered_json root = ordered_json::object();
    if (report.source) root["file"] = path_text(*report.source);
    root["profile"] = std::string(short_code(report.profile));
    root["compliant"] = report.is_compliant;
    root["rules"] = ordered_json{{"total", report.rules.total}, {"passed", report.rules.passed}, {"failed", report.rules.failed}};
    // Present only while some rules of the profile are not checked yet.
    if (report.rules.not_checked > 0) root["rules"]["not_checked"] = report.rules.not_checked;
    root["checks"] = ordered_json{{"failed", report.checks.failed}};
    ordered_json failures = ordered_json::array();
    for (const ValidationFailure& failure : report.failures) {
        ordered_json entry = ordered_json::object();
        entry["rule"] = failure.rule_id;
        entry["message"] = failure.message;
        if (failure.object_id) {
            entry["object_id"] = ordered_json{{"object_number", failure.object_id->object_number},
                                              {"generation", failure.object_id->generation}};
        } else {
            entry["object_id"] = nullptr;
        }
        entry["category"] = std::string(json_text(failure.category));
        failures.push_back(std::move(entry));
    }
    root["failures"] = std::move(failures);
    // Messages are built from document bytes; anything that is not valid
    // UTF-8 is replaced rather than failing the dump.
    return root.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace vaskel
