// vaskel-check: validates PDF files with the engine alone, without Python.
// Used for fuzzing, sanitizer runs and benchmarks.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/json.hpp"
#include "engine/rules.hpp"
#include "engine/validation.hpp"

namespace {

// Exit statuses, and which one a batch reports: an error outweighs a
// failure, a failure outweighs a result left open by rules not checked yet.
constexpr int status_compliant = 0;
// Status 1 is both the exit code and the status of a single file.
constexpr int status_failed = 1;
constexpr int status_error = 2;
constexpr int status_not_established = 3;

// Ranks statuses for the batch result, where 0 is compliant and also any unknown value. For
// example, one file that failed (rank 2) and one with an error (rank 3) make the batch exit with
// 2.
int severity(int status) {
    switch (status) {
        case status_error: return 3;
        case status_failed: return 2;
        case status_not_established: return 1;
        default: return 0;
    }
}

// A failure outweighs rules left unchecked: no failure with 3 rules not checked gives 3, and no
// failure with 0 gives 0.
int outcome_status(bool failure_found, std::uint64_t rules_not_checked) {
    if (failure_found) return status_failed;
    return rules_not_checked > 0 ? status_not_established : status_compliant;
}

// Each file's text is kept here rather than printed at once, so worker threads never write to the
// streams and main can print in command-line order.
struct Outcome {
    int status = status_compliant;
    std::string out;
    std::string err;
};

Outcome check_file(const std::string& path, const vaskel::ValidationOptions& options, bool json, bool lazy) {
    Outcome outcome;
    auto bytes = vaskel::read_file(path, options.limits);
    if (!bytes) {
        outcome.status = status_error;
        outcome.err = path + ": " + bytes.error().message() + "\n";
        return outcome;
    }
    // The lazy path ignores --json and always prints one plain line per file.
    if (lazy) {
        auto result = vaskel::validate_bytes_lazy(*bytes, std::nullopt, options);
        if (!result) {
            outcome.status = status_error;
            outcome.err = path + ": " + result.error().message() + "\n";
            return outcome;
        }
        outcome.status = outcome_status(result->failure_found, result->rules_not_checked);
        if (result->failure_found) {
            outcome.out = path + ": not compliant\n";
        } else if (result->rules_not_checked > 0) {
            outcome.out = path + ": no failures, " + std::to_string(result->rules_not_checked) +
                          " rule(s) not checked yet\n";
        } else {
            outcome.out = path + ": compliant\n";
        }
        return outcome;
    }
    auto report = vaskel::validate_bytes_with_mode(*bytes, std::nullopt, options, vaskel::ValidationMode::Exhaustive);
    if (!report) {
        outcome.status = status_error;
        outcome.err = path + ": " + report.error().message() + "\n";
        return outcome;
    }
    // The report is made to name the file it came from.
    report->source = path;
    outcome.status = outcome_status(!report->failures.empty(), report->rules.not_checked);
    outcome.out = json ? vaskel::to_json(*report) + "\n" : vaskel::display_text(*report);
    return outcome;
}

// The usage text: on stdout with status 0 when asked for (--help), on
// stderr with status 2 after a wrong command line.
int usage(bool asked = false) {
    std::fputs("usage: vaskel-check [--profile P] [--json] [--lazy] [--threads N] [--unlimited] FILE...\n"
               "       vaskel-check --list-rules\n",
               asked ? stdout : stderr);
    return asked ? 0 : 2;
}

// The rule table, one row per line: stored id, the profiles' short codes,
// category and whether the rule is checked yet.
int list_rules() {
    // Profile codes follow the order of all_profiles and are joined by commas; a rule with no
    // profile prints an empty field.
    for (std::span<const vaskel::RuleSpec> area : vaskel::rule_table()) {
        for (const vaskel::RuleSpec& rule : area) {
            std::string codes;
            for (vaskel::ValidationProfile profile : vaskel::all_profiles) {
                if (!rule.profiles.contains(profile)) continue;
                if (!codes.empty()) codes += ',';
                codes += vaskel::short_code(profile);
            }
            // %.*s with an explicit length is used because rule.id is a string_view and need not
            // end in a null byte.
            std::printf("%.*s\t%s\t%s\t%s\n", static_cast<int>(rule.id.size()), rule.id.data(), codes.c_str(),
                        rule.category == vaskel::FailureCategory::Metadata ? "metadata" : "conformance",
                        rule.status == vaskel::RuleStatus::Checked ? "checked" : "not checked");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vaskel::ValidationOptions options;
    bool json = false;
    bool lazy = false;
    unsigned threads = 1;
    std::vector<std::string> files;
    // --help and --list-rules return at once, even if files were given. A later --profile replaces
    // an earlier one, and --profile or --threads with no value after it falls through to the dash
    // branch and prints usage.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return usage(true);
        } else if (arg == "--list-rules") {
            return list_rules();
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--lazy") {
            lazy = true;
        } else if (arg == "--unlimited") {
            options.limits = vaskel::SafetyLimits::unlimited();
        } else if (arg == "--profile" && i + 1 < argc) {
            auto profile = vaskel::profile_from_str(argv[++i]);
            if (!profile) {
                std::fprintf(stderr, "%s\n", profile.error().message().c_str());
                return 2;
            }
            options.profile = *profile;
        } else if (arg == "--threads" && i + 1 < argc) {
            // strtol returns 0 for text that is not a number, and max clamps that, and any
            // negative number, to 1 thread.
            threads = static_cast<unsigned>(std::max(1L, std::strtol(argv[++i], nullptr, 10)));
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return usage();

    // The outcomes are sized up front, so each worker writes only the slot whose index it took and
    // no slot is resized concurrently.
    std::vector<Outcome> outcomes(files.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // The atomic post-increment hands out each index exactly once; a worker stops as soon as
        // the index it took is past the last file.
        for (std::size_t i = next++; i < files.size(); i = next++) outcomes[i] = check_file(files[i], options, json, lazy);
    };
    std::vector<std::thread> pool;
    // Extra threads are at most threads − 1 and at most files − 1, and the main thread works as
    // the last worker: 4 threads with 2 files start 1 extra thread.
    for (unsigned t = 1; t < std::min<std::size_t>(threads, files.size()); ++t) pool.emplace_back(worker);
    worker();
    for (auto& thread : pool) thread.join();

    int status = status_compliant;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Text reports get a blank line between files; JSON output is one line per file and gets
        // none.
        if (!json && i > 0 && !outcomes[i].out.empty()) std::fputs("\n", stdout);
        std::fputs(outcomes[i].out.c_str(), stdout);
        std::fputs(outcomes[i].err.c_str(), stderr);
        // Standard output and standard error are filled in file order, and the batch status
        // becomes the highest-ranked status seen.
        if (severity(outcomes[i].status) > severity(status)) status = outcomes[i].status;
    }
    return status;
}
