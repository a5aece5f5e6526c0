// Standard structure types and the role map.

#include <algorithm>
#include <array>
#include <limits>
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

// Every key is resolved once. The keys are numbered first, so the walks
// below step through arrays rather than looking names up: a key's chain is
// followed until it meets a standard type, a name without mapping, a key
// resolved before, or a key already on the chain. The keys of the chain then
// take their results from its end, each one step further from it than the
// next. Standard keys need no chain: a standard type stands for itself.
StandardTypeResolver::StandardTypeResolver(const RoleMap& mappings, std::uint64_t limit) : limit_(limit) {
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    const std::size_t count = mappings.size();
    std::vector<std::string_view> keys;
    std::vector<std::string_view> values;
    keys.reserve(count);
    values.reserve(count);
    index_.reserve(count);
    for (const auto& [key, value] : mappings) {
        index_.emplace(key, static_cast<std::uint32_t>(keys.size()));
        keys.push_back(key);
        values.push_back(value);
    }
    // The key each mapping leads to, if its value is itself a key. A
    // standard type mapped to itself leads nowhere: it names no other type,
    // so the cycle walks below end there (resolution never follows a
    // standard key).
    std::vector<std::uint32_t> next(count, none);
    std::vector<bool> standard(count);
    for (std::size_t i = 0; i < count; ++i) {
        standard[i] = is_standard_structure_type(keys[i]);
        if (standard[i] && values[i] == keys[i]) continue;
        if (const auto found = index_.find(values[i]); found != index_.end()) next[i] = found->second;
    }

    // Per key: its standard type and the steps to reach it, or no type.
    struct Outcome {
        std::optional<std::string_view> type;
        std::uint64_t steps = 0;
    };
    enum class State : std::uint8_t { fresh, on_chain, done };
    std::vector<State> state(count, State::fresh);
    std::vector<Outcome> outcome(count);
    std::vector<std::uint32_t> chain;
    for (std::uint32_t start = 0; start < count; ++start) {
        if (standard[start] || state[start] == State::done) continue;
        chain.clear();
        std::uint32_t key = start;
        Outcome end;  // the outcome of the name that ended the chain
        while (true) {
            if (standard[key]) {
                end = Outcome{keys[key], 0};
                break;
            }
            if (state[key] == State::done) {
                end = outcome[key];
                break;
            }
            if (state[key] == State::on_chain) break;  // a cycle: no type
            state[key] = State::on_chain;
            chain.push_back(key);
            if (next[key] != none) {
                key = next[key];
                continue;
            }
            // The value is no key: a standard type ends the chain, any other
            // name leaves it without a type.
            if (is_standard_structure_type(values[key])) end = Outcome{values[key], 0};
            break;
        }
        std::uint64_t steps = end.steps;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            steps = saturating_add(steps, 1);
            outcome[*it] = end.type ? Outcome{end.type, steps} : Outcome{};
            state[*it] = State::done;
        }
    }
    resolved_.assign(count, std::nullopt);
    for (std::size_t i = 0; i < count; ++i) {
        if (standard[i]) continue;
        if (outcome[i].type && outcome[i].steps <= limit_) resolved_[i] = *outcome[i].type;
    }

    // Cycles: a walk from any key follows the mappings, standard types
    // included, until a value is no key or a standard type maps to itself. Each key is walked once: a walk
    // that meets a key finished by an earlier walk ends there; one that
    // meets a key of its own path has found a cycle, which a walk from a
    // key on it notices after the cycle's length in steps.
    std::vector<std::size_t> position(count);  // a key's place on the current walk
    std::vector<bool> finished(count);
    std::vector<bool> walking(count);
    std::vector<std::uint32_t> walk;
    for (std::uint32_t start = 0; start < count; ++start) {
        if (finished[start]) continue;
        std::uint32_t key = start;
        while (key != none && !finished[key]) {
            if (walking[key]) {
                if (walk.size() - position[key] <= limit_) has_cycle_ = true;
                break;
            }
            walking[key] = true;
            position[key] = walk.size();
            walk.push_back(key);
            key = next[key];
        }
        for (std::uint32_t walked : walk) {
            finished[walked] = true;
            walking[walked] = false;
        }
        walk.clear();
    }
}

std::optional<std::string_view> StandardTypeResolver::resolve(std::string_view name) const {
    if (limit_ == 0) return std::nullopt;
    if (is_standard_structure_type(name)) return name;
    const auto found = index_.find(name);
    if (found == index_.end()) return std::nullopt;
    return resolved_[found->second];
}

}  // namespace vaskel
