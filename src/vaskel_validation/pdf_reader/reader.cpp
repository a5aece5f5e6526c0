/*
 * Turns a whole PDF byte view into a Document: load finds the %PDF- header and version, reads the
 * merged cross-reference table, then hands both to Loader, which parses every in-use or compressed
 * entry into document.objects. Loader keeps one Slot per candidate entry, parallel to the object
 * table, and the Pending, Busy, Done and Failed states let get load a dependency on demand, such
 * as an indirect /Length or the object stream holding a member. A reference back to an object
 * already being loaded yields null instead of recursing. decode_stream and parse_object reuse the
 * same decoding and parsing for a loaded document or a bare text.
 */
#include "pdf_reader/reader.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "pdf_reader/decode.hpp"
#include "pdf_reader/lexer.hpp"
#include "pdf_reader/parser.hpp"
#include "pdf_reader/xref.hpp"

namespace vaskel::pdf {
namespace {

using detail::ObjectHeader;

// Loading one object may need others first (an indirect /Length, indirect
// filter values, the object stream holding it). This bounds how deep such
// loads nest; beyond it the value counts as unresolvable for now and the
// object is loaded later from the top level.
constexpr int max_load_depth = 16;

// The "%PDF-" header must start within this many leading bytes.
constexpr std::size_t header_window = 1024;

// Formats an id as "number generation", e.g. "12 0", for error messages.
std::string id_text(ObjectId id) { return std::to_string(id.number) + " " + std::to_string(id.generation); }

// Loads every in-use and compressed entry of the merged cross-reference
// table into the document's object table, in place: the table starts with
// one null placeholder per candidate entry (ascending ids, so lookups are a
// binary search and pointers stay valid while objects load), and entries
// that cannot be loaded are removed at the end.
class Loader {
public:
    // document.xref is expected ascending by object number, so objects_ comes out ascending too,
    // and slots_[i] describes objects_[i] until run compacts the table.
    Loader(std::string_view input, const LoadOptions& options, Document& document)
        : input_(input), options_(options), objects_(document.objects) {
        // Counting first lets both vectors be reserved exactly, so emplace_back never reallocates
        // and pointers handed out by get stay valid while loading. Object 0 and free entries are
        // never loaded.
        std::size_t candidates = 0;
        for (const auto& [number, entry] : document.xref) {
            if (number != 0 && entry.type != XrefEntry::Type::Free) ++candidates;
        }
        objects_.reserve(candidates);
        slots_.reserve(candidates);
        for (const auto& [number, entry] : document.xref) {
            if (number == 0 || entry.type == XrefEntry::Type::Free) continue;
            // Compressed entries carry no generation and are filed under 0; their offset field
            // holds the number of the object stream that contains them.
            const std::uint16_t generation = entry.type == XrefEntry::Type::InUse ? entry.generation : 0;
            if (entry.type == XrefEntry::Type::Compressed) {
                members_.emplace_back(static_cast<std::uint32_t>(entry.offset), objects_.size());
            }
            objects_.emplace_back(ObjectId{number, generation}, Object{});
            slots_.push_back(Slot{entry, State::Pending});
        }
        // Sorting by stream number lets load_object_stream find all members of one stream with
        // equal_range.
        std::sort(members_.begin(), members_.end());
    }

    ReaderResult<void> run() {
        // A load at depth 0 always settles its slot. Nested loads that ran
        // out of depth put their slots back to Pending, possibly behind the
        // first pass; the second pass settles those.
        for (int pass = 0; pass < 2; ++pass) {
            // A failure recorded in strict mode ends the run at once with that first error.
            for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
                if (slots_[slot].state == State::Pending) load(slot, 0);
                if (error_) return std::unexpected(std::move(*error_));
            }
        }
        // Done objects are moved forward in order, so the table stays ascending for
        // Document::find; every entry not Done is erased.
        std::size_t kept = 0;
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            if (slots_[slot].state != State::Done) continue;
            if (kept != slot) objects_[kept] = std::move(objects_[slot]);
            ++kept;
        }
        objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(kept), objects_.end());
        return {};
    }

private:
    // Busy marks a load in progress: a get that reaches a Busy slot, such as a stream whose
    // /Length refers back to itself, returns nullptr instead of recursing.
    enum class State : std::uint8_t { Pending, Busy, Done, Failed };
    struct Slot {
        XrefEntry entry;
        State state = State::Pending;
    };

    // Matches the full id: a reference whose generation differs from the table's entry is not
    // found.
    std::optional<std::size_t> slot_of(ObjectId id) const {
        const auto it = std::lower_bound(objects_.begin(), objects_.end(), id.number,
                                         [](const auto& item, std::uint32_t number) { return item.first.number < number; });
        if (it == objects_.end() || it->first != id) return std::nullopt;
        return static_cast<std::size_t>(it - objects_.begin());
    }

    // The loaded object `id`, loading it first when needed; nullptr when it
    // is missing, failed, or is being loaded further up.
    const Object* get(ObjectId id, int depth) {
        const auto slot = slot_of(id);
        if (!slot) return nullptr;
        // Past max_load_depth the slot stays Pending and this caller sees nullptr.
        if (slots_[*slot].state == State::Pending && depth < max_load_depth) load(*slot, depth + 1);
        return slots_[*slot].state == State::Done ? &objects_[*slot].second : nullptr;
    }

    void load(std::size_t slot, int depth) {
        // Marked Busy before any work, so lookups of this slot made during its own load stop.
        slots_[slot].state = State::Busy;
        if (slots_[slot].entry.type == XrefEntry::Type::Compressed) {
            load_object_stream(static_cast<std::uint32_t>(slots_[slot].entry.offset), depth);
        } else {
            load_plain(slot, depth);
        }
    }

    // Strict mode stops at the first object that cannot be loaded.
    void malformed(std::string message) {
        // Only the first message is kept.
        if (!error_) error_ = ReaderError{ReaderErrorKind::MalformedIndirectObject, std::move(message)};
    }

    bool parse_at(std::size_t slot, const ObjectHeader& header, int depth, std::string* failure) {
        // Indirect values needed while parsing, such as /Length, resolve through get one level
        // deeper; an object that is not an integer counts as unresolved.
        auto lookup = [this, depth](ObjectId ref) -> std::optional<std::int64_t> {
            const Object* value = get(ref, depth);
            const auto* length = value != nullptr ? value->as<std::int64_t>() : nullptr;
            if (length == nullptr) return std::nullopt;
            return *length;
        };
        auto parsed = detail::parse_indirect_body(input_, header, lookup);
        // On failure the slot stays Busy for the caller to settle; only success sets Done.
        if (!parsed) {
            if (failure != nullptr) *failure = std::move(parsed.error().message);
            return false;
        }
        objects_[slot].second = std::move(parsed->object);
        slots_[slot].state = State::Done;
        return true;
    }

    void load_plain(std::size_t slot, int depth) {
        const ObjectId id = objects_[slot].first;
        const std::uint64_t offset = slots_[slot].entry.offset;
        const std::string where = "object " + id_text(id) + " at offset " + std::to_string(offset);
        std::string failure;
        // Offset 0 is rejected along with offsets at or past the end of the input.
        if (offset == 0 || offset >= input_.size()) {
            failure = where + ": the offset is outside the file";
        } else if (const auto header = detail::read_object_header(input_, static_cast<std::size_t>(offset)); !header) {
            failure = where + ": expected 'obj' header";
        } else if (header->id != id) {
            failure = where + ": expected 'obj' header, found object " + id_text(header->id);
        } else {
            std::string reason;
            if (parse_at(slot, *header, depth, &reason)) return;
            failure = where + ": " + reason;
        }
        // Strict mode records the reason and fails the slot; tolerant mode drops the reason and
        // retries once at the highest-offset header indexed for the same id.
        if (options_.strict) {
            malformed(std::move(failure));
        } else if (const auto at = header_offset(id)) {
            const auto header = detail::read_object_header(input_, static_cast<std::size_t>(*at));
            if (header && header->id == id && parse_at(slot, *header, depth, nullptr)) return;
        }
        slots_[slot].state = State::Failed;
    }

    // Loads every object the cross-reference table places in object stream
    // `stream_number`, decoding the stream once.
    void load_object_stream(std::uint32_t stream_number, int depth) {
        const auto range = std::equal_range(members_.begin(), members_.end(), std::pair<std::uint32_t, std::size_t>{stream_number, 0},
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        // Members are marked Busy before the stream loads, so a dependency of the stream that
        // leads back to one of them returns nullptr instead of opening the same stream again.
        for (auto it = range.first; it != range.second; ++it) slots_[it->second].state = State::Busy;
        auto member_failed = [&](std::size_t slot, const std::string& reason) {
            slots_[slot].state = State::Failed;
            if (options_.strict) {
                malformed("object " + id_text(objects_[slot].first) + " in object stream " + std::to_string(stream_number) +
                          ": " + reason);
            }
        };
        auto all_failed = [&](const std::string& reason) {
            for (auto it = range.first; it != range.second; ++it) member_failed(it->second, reason);
        };

        // The stream is found by number alone, whatever its generation.
        const auto stream_slot = slot_of_number(stream_number);
        if (!stream_slot) return all_failed("the object stream is not in use");
        if (slots_[*stream_slot].entry.type != XrefEntry::Type::InUse) {
            return all_failed("the object stream is itself in an object stream");
        }
        const Object* object = get(objects_[*stream_slot].first, depth);
        // get leaves the stream Pending only when the depth limit stopped it.
        if (slots_[*stream_slot].state == State::Pending) {
            // Out of depth: leave the members to a load from the top level.
            for (auto it = range.first; it != range.second; ++it) slots_[it->second].state = State::Pending;
            return;
        }
        // A strict-mode error raised while loading the stream fails the members too; run then
        // returns that error.
        if (error_) return all_failed("the object stream cannot be read");
        const auto* stream = object != nullptr ? object->as<Stream>() : nullptr;
        if (stream == nullptr) return all_failed("the object stream cannot be read");
        const Object* type = stream->dict.get("Type");
        if (type == nullptr || !type->is_name("ObjStm")) return all_failed("/Type is not /ObjStm");
        const Object* n_value = stream->dict.get("N");
        const Object* first_value = stream->dict.get("First");
        const auto* n = n_value != nullptr ? n_value->as<std::int64_t>() : nullptr;
        const auto* first = first_value != nullptr ? first_value->as<std::int64_t>() : nullptr;
        if (n == nullptr || *n < 0 || first == nullptr || *first < 0) {
            return all_failed("/N and /First are not non-negative integers");
        }

        auto resolver = [this, depth](ObjectId ref) { return get(ref, depth); };
        auto data = detail::decode_stream_data(stream->dict, stream->raw, options_.max_decoded_stream_size, resolver);
        if (!data) {
            // Exceeding the decoded-size limit sets error_ in both modes, so run stops with
            // MemoryLimit even when tolerant.
            if (data.error().kind == DecodeErrorKind::LimitExceeded) {
                for (auto it = range.first; it != range.second; ++it) slots_[it->second].state = State::Failed;
                error_ = ReaderError{ReaderErrorKind::MemoryLimit,
                                     "object stream " + std::to_string(stream_number) + ": decoded data exceeds the limit of " +
                                         std::to_string(options_.max_decoded_stream_size) + " bytes"};
                return;
            }
            return all_failed("cannot decode: " + data.error().message);
        }
        const std::string_view text = *data;
        // /First equal to the data size is allowed and leaves no bytes for objects.
        if (static_cast<std::uint64_t>(*first) > text.size()) return all_failed("/First is beyond the decoded data");
        const auto offset_base = static_cast<std::size_t>(*first);

        // The header: /N pairs "object-number offset", offsets relative to /First.
        std::vector<std::pair<std::uint32_t, std::size_t>> pairs;
        // Each pair takes at least four header bytes (digit, space, digit, space), so the
        // reservation is capped by /First: with /First 20 at most 6 pairs are reserved, however
        // large /N is.
        pairs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(*n), offset_base / 4 + 1)));
        // The lexer sees only the header bytes, so it cannot read pairs out of object data.
        detail::Lexer lexer(text.substr(0, offset_base));
        while (pairs.size() < static_cast<std::uint64_t>(*n)) {
            const auto number = lexer.next();
            const auto offset = lexer.next();
            // The first malformed or out-of-range pair ends the header; members whose index falls
            // beyond the pairs read then fail as out of range.
            if (number.kind != detail::TokenKind::Integer || offset.kind != detail::TokenKind::Integer || number.integer < 0 ||
                number.integer > std::numeric_limits<std::uint32_t>::max() || offset.integer < 0 ||
                static_cast<std::uint64_t>(offset.integer) > text.size() - offset_base) {
                break;
            }
            // Offsets become absolute: with /First 20, the pair "7 12" places object 7 at byte 32.
            pairs.emplace_back(static_cast<std::uint32_t>(number.integer), offset_base + static_cast<std::size_t>(offset.integer));
        }
        // Each object's text ends where the next one (by offset) starts, so
        // that the lookahead for "N G R" cannot read into a neighbour.
        std::vector<std::size_t> starts;
        starts.reserve(pairs.size());
        for (const auto& pair : pairs) starts.push_back(pair.second);
        std::sort(starts.begin(), starts.end());

        for (auto it = range.first; it != range.second; ++it) {
            const std::size_t slot = it->second;
            const std::uint32_t number = objects_[slot].first.number;
            const std::uint32_t index = slots_[slot].entry.index;
            if (index >= pairs.size()) {
                member_failed(slot, "index " + std::to_string(index) + " is out of range (the stream holds " +
                                        std::to_string(pairs.size()) + " objects)");
                continue;
            }
            std::size_t pair = index;
            // Strict mode fails a member whose indexed pair names another object; tolerant mode
            // uses the first pair carrying the member's number.
            if (pairs[pair].first != number) {
                if (options_.strict) {
                    member_failed(slot, "index " + std::to_string(index) + " holds object " + std::to_string(pairs[pair].first));
                    continue;
                }
                const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == number; });
                if (found == pairs.end()) {
                    member_failed(slot, "");
                    continue;
                }
                pair = static_cast<std::size_t>(found - pairs.begin());
            }
            const std::size_t start = pairs[pair].second;
            // With starts 20, 32 and 50, the object at 32 is parsed from the text cut at 50; the
            // last object runs to the end of the data.
            const auto next = std::upper_bound(starts.begin(), starts.end(), start);
            const std::size_t end = next == starts.end() ? text.size() : *next;
            auto parsed = detail::parse_direct(text.substr(0, end), start);
            if (!parsed) {
                member_failed(slot, parsed.error().message);
                continue;
            }
            objects_[slot].second = std::move(parsed->object);
            slots_[slot].state = State::Done;
        }
    }

    std::optional<std::size_t> slot_of_number(std::uint32_t number) const {
        const auto it = std::lower_bound(objects_.begin(), objects_.end(), number,
                                         [](const auto& item, std::uint32_t n) { return item.first.number < n; });
        if (it == objects_.end() || it->first.number != number) return std::nullopt;
        return static_cast<std::size_t>(it - objects_.begin());
    }

    // Tolerant mode: the offset of the last "N G obj" header for `id`, from
    // the caller's index or from our own scan of the input.
    std::optional<std::uint64_t> header_offset(ObjectId id) {
        // The index is built on first use only, from the caller's header index when given, else
        // from a scan of the input.
        if (!index_ready_) {
            index_ = options_.header_index != nullptr ? *options_.header_index : detail::scan_object_headers(input_);
            // Sorted by id and then offset, so the element before upper_bound holds the highest
            // offset recorded for the id.
            std::sort(index_.begin(), index_.end());
            index_ready_ = true;
        }
        const auto it = std::upper_bound(index_.begin(), index_.end(), id,
                                         [](ObjectId value, const auto& item) { return value < item.first; });
        if (it == index_.begin() || std::prev(it)->first != id) return std::nullopt;
        return std::prev(it)->second;
    }

    std::string_view input_;
    const LoadOptions& options_;
    std::vector<std::pair<ObjectId, Object>>& objects_;
    std::vector<Slot> slots_;
    std::vector<std::pair<std::uint32_t, std::size_t>> members_;  // (object stream, slot), sorted
    std::optional<ReaderError> error_;
    std::vector<std::pair<ObjectId, std::uint64_t>> index_;
    bool index_ready_ = false;
};

}  // namespace

// Binary search on the full id, relying on objects staying ascending after Loader::run.
const Object* Document::find(ObjectId id) const {
    const auto it = std::lower_bound(objects.begin(), objects.end(), id,
                                     [](const auto& item, ObjectId value) { return item.first < value; });
    if (it == objects.end() || it->first != id) return nullptr;
    return &it->second;
}

ReaderResult<Document> load(std::string_view input, const LoadOptions& options) {
    Document document;
    document.input = input;

    // The window is four bytes wider, so a five-byte marker starting at byte 1023 is still found.
    // "%PDF-1.7" followed by a newline yields version "1.7"; at most 16 digits and dots are taken.
    const std::size_t header = input.substr(0, header_window + 4).find("%PDF-");
    if (header == std::string_view::npos) return std::unexpected(ReaderError{ReaderErrorKind::Syntax, "no PDF header"});
    document.header_offset = header;
    std::size_t end = header + 5;
    while (end < input.size() && end - header - 5 < 16 && (detail::is_digit(input[end]) || input[end] == '.')) ++end;
    document.version.assign(input.substr(header + 5, end - header - 5));

    // The trailer and entries are moved into the document first, because Loader reads
    // document.xref.
    auto xref = detail::read_xref(input, options);
    if (!xref) return std::unexpected(std::move(xref.error()));
    document.trailer = std::move(xref->trailer);
    document.xref = std::move(xref->entries);

    Loader loader(input, options, document);
    if (auto loaded = loader.run(); !loaded) return std::unexpected(std::move(loaded.error()));
    return document;
}

DecodeResult<std::string> decode_stream(const Document& document, const Stream& stream, std::uint64_t limit) {
    // Indirect filter values resolve only among objects already loaded into the document.
    auto resolver = [&document](ObjectId id) { return document.find(id); };
    return detail::decode_stream_data(stream.dict, stream.raw, limit, resolver);
}

ReaderResult<Object> parse_object(std::string_view text) {
    // Parses a single direct object starting at the beginning of the text.
    auto parsed = detail::parse_direct(text, 0);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return std::move(parsed->object);
}

}  // namespace vaskel::pdf
