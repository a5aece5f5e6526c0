// Standard structure types and the role map.

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "structure/structure.hpp"

namespace vaskel {

namespace {

// Sorted, for a binary search.
constexpr std::array<std::string_view, 49> standard_types = [] {
    std::array<std::string_view, 49> names = {
        "Document", "Part",    "Art",   "Sect",  "Div",   "BlockQuote", "Caption", "TOC",       "TOCI",
        "Index",    "NonStruct", "Private", "P",   "H",   "H1",         "H2",      "H3",        "H4",
        "H5",       "H6",      "L",     "LI",    "Lbl",   "LBody",      "Table",   "TR",        "TH",
        "TD",       "THead",   "TBody", "TFoot", "Span",  "Quote",      "Note",    "Reference", "BibEntry",
        "Code",     "Link",    "Annot", "Ruby",  "RB",    "RT",         "RP",      "Warichu",   "WT",
        "WP",       "Figure",  "Formula", "Form",
    };
    std::sort(names.begin(), names.end());
    return names;
}();

}  // namespace

bool is_standard_structure_type(std::string_view name) {
    return std::binary_search(standard_types.begin(), standard_types.end(), name);
}

std::optional<std::string_view> resolved_standard_type(std::string_view name, const RoleMap& mappings,
                                                       std::uint64_t limit) {
    if (limit == 0) return std::nullopt;
    std::uint64_t steps = 0;
    while (!is_standard_structure_type(name)) {
        if (steps == limit) return std::nullopt;
        const auto found = mappings.find(name);
        if (found == mappings.end()) return std::nullopt;
        name = found->second;
        ++steps;
    }
    return name;
}

// Every key is resolved once, in chains: a key's chain is followed until it
// meets a standard type, a name without mapping, a key resolved before, or a
// name already on the chain. The names of the chain then take their results
// from its end, each one step further from it than the next. Standard keys
// need no chain: a standard type stands for itself.
StandardTypeResolver::StandardTypeResolver(const RoleMap& mappings, std::uint64_t limit) : limit_(limit) {
    // Per key: its standard type and the steps to reach it, or no type.
    struct Outcome {
        std::optional<std::string_view> type;
        std::uint64_t steps = 0;
    };
    // The mappings by hash: every step of the walks below looks one up.
    std::unordered_map<std::string_view, std::string_view> next;
    next.reserve(mappings.size());
    for (const auto& [key, value] : mappings) next.emplace(key, value);
    std::unordered_map<std::string_view, Outcome> done;
    done.reserve(mappings.size());
    std::unordered_set<std::string_view> on_chain;
    std::vector<std::string_view> chain;
    for (const auto& start : mappings) {
        if (is_standard_structure_type(start.first) || done.contains(start.first)) continue;
        // Cleared name by name: clearing a hash set costs its bucket count.
        for (std::string_view met : chain) on_chain.erase(met);
        chain.clear();
        std::string_view name = start.first;
        Outcome end;  // the outcome of the name that ended the chain
        while (true) {
            if (is_standard_structure_type(name)) {
                end = Outcome{name, 0};
                break;
            }
            if (const auto known = done.find(name); known != done.end()) {
                end = known->second;
                break;
            }
            const auto mapped = next.find(name);
            if (mapped == next.end() || !on_chain.insert(name).second) {
                end = Outcome{};
                break;
            }
            chain.push_back(name);
            name = mapped->second;
        }
        std::uint64_t steps = end.steps;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            steps = saturating_add(steps, 1);
            done.emplace(*it, end.type ? Outcome{end.type, steps} : Outcome{});
        }
    }
    for (const auto& [name, outcome] : done) {
        if (outcome.type && outcome.steps <= limit_) resolved_.emplace(name, *outcome.type);
    }

    // Cycles: a walk from any key follows the mappings, standard types
    // included, until a name has no mapping. Each name is walked once: a walk
    // that meets a name finished by an earlier walk ends there; one that
    // meets a name of its own path has found a cycle, which a walk from a
    // name on it notices after the cycle's length in steps.
    std::unordered_map<std::string_view, std::size_t> path;  // name -> position on the current walk
    std::vector<std::string_view> walk;
    std::unordered_set<std::string_view> finished;
    finished.reserve(mappings.size());
    for (const auto& start : mappings) {
        if (finished.contains(start.first)) continue;
        std::string_view name = start.first;
        while (true) {
            if (finished.contains(name)) break;
            const auto mapped = next.find(name);
            if (mapped == next.end()) break;
            const auto [met, fresh] = path.emplace(name, walk.size());
            if (!fresh) {
                if (walk.size() - met->second <= limit_) has_cycle_ = true;
                break;
            }
            walk.push_back(name);
            name = mapped->second;
        }
        for (std::string_view walked : walk) {
            finished.insert(walked);
            path.erase(walked);
        }
        walk.clear();
    }
}

std::optional<std::string_view> StandardTypeResolver::resolve(std::string_view name) const {
    if (limit_ == 0) return std::nullopt;
    if (is_standard_structure_type(name)) return name;
    const auto found = resolved_.find(name);
    if (found == resolved_.end()) return std::nullopt;
    return found->second;
}

}  // namespace vaskel
