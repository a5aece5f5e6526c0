#include "pdf/reader.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <string>

#include "pdf/decode.hpp"
#include "pdf/lexer.hpp"
#include "pdf/parser.hpp"
#include "pdf/xref.hpp"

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

std::string id_text(ObjectId id) { return std::to_string(id.number) + " " + std::to_string(id.generation); }

using Entries = std::vector<std::pair<std::uint32_t, XrefEntry>>;

// Loads every in-use and compressed entry of the merged cross-reference
// table. Slots are kept in ascending id order, so lookups are a binary
// search; loaded values live in a deque, so pointers handed out during
// nested loads stay valid while later objects load.
//
// Before anything is parsed, each in-use entry's "N G obj" header is checked
// (strict mode fails on the first entry, in ascending order, whose header is
// missing or names another object; tolerant mode looks the object up in the
// header index or leaves it out), and compressed entries must name an object
// stream that is an in-use entry. Only then are bodies parsed, so entries
// that cannot hold an object cost no memory.
//
// Each object's text ends where the next object of the table starts. Correct
// files never have objects overlapping, and the bound keeps hostile overlaps
// (headers inside an unterminated string, streams without "endstream") from
// making the total work grow with the square of the input size.
//
// The steps run in order: add_in_use, open_encryption, add_compressed (only
// when the content is available), load_all, then for a rebuilt table
// add_object_stream_members. Each may set the error that ends the load.
class Loader {
public:
    Loader(std::string_view input, const LoadOptions& options) : input_(input), options_(options) {}

    std::optional<ReaderError>& error() { return error_; }
    bool content_available() const { return content_available_; }
    bool decryption_incomplete() const { return incomplete_; }

    // Slots for the in-use entries whose header checks out.
    void add_in_use(const Entries& xref) {
        for (const auto& [number, entry] : xref) {
            if (number == 0 || entry.type != XrefEntry::Type::InUse) continue;
            const ObjectId id{number, entry.generation};
            const auto start = checked_start(id, entry.offset);
            if (error_) return;
            if (!start) continue;
            slots_.push_back(Slot{id, entry, *start, 0, State::Pending});
            boundaries_.push_back(*start);
        }
        std::sort(boundaries_.begin(), boundaries_.end());
    }

    // Loads the encryption dictionary named by the trailer's /Encrypt and
    // opens the security handler. Objects loaded from then on are decrypted
    // as they are parsed, and so are the few loaded before (the dictionary
    // itself excepted). When the handler cannot be opened, the content is
    // unavailable: objects stay as written and add_compressed must not run,
    // since object streams cannot be read without the key.
    EncryptionState open_encryption(Dictionary& trailer, const Entries& xref) {
        EncryptionState state;
        const Object* entry = trailer.get("Encrypt");
        if (entry == nullptr) return state;
        state.encrypted = true;
        content_available_ = false;
        auto failed = [&state](std::string message) {
            state.failure = CryptFailure{CryptFailureKind::Malformed, std::move(message)};
            return state;
        };

        const Dictionary* dict = entry->as<Dictionary>();
        if (const auto* reference = entry->as<Reference>()) {
            state.dictionary_id = reference->id;
            encryption_id_ = reference->id;
            if (!slot_of(reference->id)) {
                const auto listed = std::lower_bound(xref.begin(), xref.end(), reference->id.number,
                                                     [](const auto& e, std::uint32_t n) { return e.first < n; });
                const bool compressed = listed != xref.end() && listed->first == reference->id.number &&
                                        listed->second.type == XrefEntry::Type::Compressed;
                return failed(compressed ? "the encryption dictionary is stored in an object stream"
                                         : "the encryption dictionary " + id_text(reference->id) + " is missing");
            }
            const Object* object = get(reference->id, 0);
            if (error_) return state;
            if (object == nullptr) return failed("the encryption dictionary " + id_text(reference->id) + " cannot be read");
            dict = object->as<Dictionary>();
        }
        if (dict == nullptr) return failed("/Encrypt is not a dictionary");
        if (const Object* p = dict->get("P")) {
            if (const auto* value = p->as<std::int64_t>()) state.permissions = *value;
        }

        // The /ID strings are never encrypted; an indirect /ID array is
        // unusual but readable.
        std::string first_id(first_document_id(trailer));
        if (first_id.empty()) {
            if (const auto* reference = trailer.get("ID") != nullptr ? trailer.get("ID")->as<Reference>() : nullptr) {
                const Object* ids = get(reference->id, 0);
                if (error_) return state;
                const auto* list = ids != nullptr ? ids->as<Array>() : nullptr;
                if (list != nullptr && !list->items.empty()) {
                    if (const auto* first = list->items.front().as<String>()) first_id = first->bytes;
                }
            }
        }

        auto handler = open_with_empty_user_password(*dict, first_id);
        if (!handler) {
            state.failure = std::move(handler.error());
            return state;
        }
        handler_ = std::move(*handler);
        content_available_ = true;
        state.decrypted = true;
        for (Slot& slot : slots_) {
            if (slot.state == State::Done) decrypt(slot.id, values_[slot.value]);
        }
        std::erase_if(trailer.entries, [](const DictEntry& e) { return e.key == "Encrypt"; });
        return state;
    }

    // Slots for the compressed entries, merged into the in-use ones.
    void add_compressed(const Entries& xref) {
        const std::size_t in_use = slots_.size();
        for (const auto& [number, entry] : xref) {
            if (number == 0 || entry.type != XrefEntry::Type::Compressed) continue;
            const auto stream_number = static_cast<std::uint32_t>(entry.offset);
            const auto holder = std::lower_bound(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(in_use), stream_number,
                                                 [](const Slot& s, std::uint32_t n) { return s.id.number < n; });
            if (holder == slots_.begin() + static_cast<std::ptrdiff_t>(in_use) || holder->id.number != stream_number) {
                if (options_.strict) {
                    const auto listed = std::lower_bound(xref.begin(), xref.end(), stream_number,
                                                         [](const auto& e, std::uint32_t n) { return e.first < n; });
                    const bool nested = listed != xref.end() && listed->first == stream_number &&
                                        listed->second.type == XrefEntry::Type::Compressed;
                    malformed("object " + std::to_string(number) + " 0 in object stream " + std::to_string(stream_number) +
                              (nested ? ": the object stream is itself in an object stream" : ": the object stream is not in use"));
                    return;
                }
                continue;
            }
            slots_.push_back(Slot{ObjectId{number, 0}, entry, 0, 0, State::Pending});
        }
        std::inplace_merge(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(in_use), slots_.end(),
                           [](const Slot& a, const Slot& b) { return a.id < b.id; });
        members_.clear();
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            if (slots_[slot].entry.type == XrefEntry::Type::Compressed) {
                members_.emplace_back(static_cast<std::uint32_t>(slots_[slot].entry.offset), slot);
            }
        }
    }

    void load_all() {
        // A load at depth 0 always settles its slot. Nested loads that ran
        // out of depth put their slots back to Pending, possibly behind the
        // first pass; the second pass settles those.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
                if (slots_[slot].state == State::Pending) load(slot, 0);
                if (error_) return;
            }
        }
    }

    // A rebuilt table lists only the headers found in the file. This adds
    // the objects of its /Type /ObjStm streams as compressed entries, to the
    // slots and to `xref`: an object whose number has a header after the
    // object stream's keeps that entry, one with an earlier header is
    // replaced, and of two object streams holding a number the later wins.
    void add_object_stream_members(Entries& xref) {
        std::vector<std::size_t> streams;
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            if (slots_[slot].state != State::Done || slots_[slot].entry.type != XrefEntry::Type::InUse) continue;
            const auto* stream = values_[slots_[slot].value].as<Stream>();
            const Object* type = stream != nullptr ? stream->dict.get("Type") : nullptr;
            if (type != nullptr && type->is_name("ObjStm")) streams.push_back(slot);
        }
        std::sort(streams.begin(), streams.end(), [this](std::size_t a, std::size_t b) { return slots_[a].start < slots_[b].start; });

        auto entry_of = [&xref](std::uint32_t number) {
            return std::lower_bound(xref.begin(), xref.end(), number, [](const auto& e, std::uint32_t n) { return e.first < n; });
        };
        struct Member {
            std::uint32_t number;
            std::size_t order;  // file order: the later object stream, then the later pair, wins
            XrefEntry entry;
            std::uint64_t position;  // the object stream's header
            Object value;
        };
        std::vector<Member> members;
        for (const std::size_t stream_slot : streams) {
            const std::uint32_t stream_number = slots_[stream_slot].id.number;
            const std::uint64_t stream_offset = entry_of(stream_number)->second.offset;
            ObjectStreamText text;
            std::string failure;
            if (open_object_stream(stream_number, 0, text, failure) != Opened::Ready) {
                if (error_) return;
                continue;
            }
            for (std::size_t pair = 0; pair < text.pairs.size(); ++pair) {
                const std::uint32_t number = text.pairs[pair].first;
                if (number == 0 || number == stream_number) continue;
                const auto listed = entry_of(number);
                if (listed != xref.end() && listed->first == number && listed->second.offset > stream_offset) continue;
                auto parsed = parse_member(text, pair);
                if (!parsed) continue;
                XrefEntry entry;
                entry.type = XrefEntry::Type::Compressed;
                entry.offset = stream_number;
                entry.index = static_cast<std::uint32_t>(pair);
                members.push_back(Member{number, members.size(), entry, slots_[stream_slot].start, std::move(parsed->object)});
            }
        }
        std::sort(members.begin(), members.end(),
                  [](const Member& a, const Member& b) { return a.number != b.number ? a.number < b.number : a.order < b.order; });

        Entries added;
        const std::size_t existing = slots_.size();
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i + 1].number == members[i].number) continue;
            Member& member = members[i];
            const ObjectId id{member.number, 0};
            if (const auto listed = entry_of(member.number); listed != xref.end() && listed->first == member.number) {
                listed->second = member.entry;
            } else {
                added.emplace_back(member.number, member.entry);
            }
            const auto it = std::lower_bound(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(existing), member.number,
                                             [](const Slot& s, std::uint32_t n) { return s.id.number < n; });
            if (it != slots_.begin() + static_cast<std::ptrdiff_t>(existing) && it->id.number == member.number) {
                Slot& slot = *it;
                slot.id = id;
                slot.entry = member.entry;
                slot.start = member.position;
                if (slot.state == State::Done) {
                    values_[slot.value] = std::move(member.value);
                } else {
                    done_without_decryption(static_cast<std::size_t>(it - slots_.begin()), std::move(member.value));
                }
            } else {
                slots_.push_back(Slot{id, member.entry, member.position, 0, State::Pending});
                done_without_decryption(slots_.size() - 1, std::move(member.value));
            }
        }
        std::sort(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.id < b.id; });
        members_.clear();  // slot indices changed; every slot is settled
        xref.insert(xref.end(), added.begin(), added.end());
        std::sort(xref.begin(), xref.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The /Type /Catalog dictionary written last in the file: the later
    // header, or the later pair of the later object stream.
    std::optional<ObjectId> last_catalog() const {
        std::optional<ObjectId> found;
        std::pair<std::uint64_t, std::uint64_t> last{0, 0};
        for (const Slot& slot : slots_) {
            if (slot.state != State::Done) continue;
            const auto* dict = values_[slot.value].as<Dictionary>();
            const Object* type = dict != nullptr ? dict->get("Type") : nullptr;
            if (type == nullptr || !type->is_name("Catalog")) continue;
            const bool compressed = slot.entry.type == XrefEntry::Type::Compressed;
            const std::pair<std::uint64_t, std::uint64_t> position{slot.start, compressed ? std::uint64_t{slot.entry.index} + 1 : 0};
            if (!found || position > last) {
                found = slot.id;
                last = position;
            }
        }
        return found;
    }

    std::vector<std::pair<ObjectId, Object>> take_objects() {
        std::vector<std::pair<ObjectId, Object>> objects;
        objects.reserve(values_.size());
        for (const Slot& slot : slots_) {
            if (slot.state == State::Done) objects.emplace_back(slot.id, std::move(values_[slot.value]));
        }
        return objects;
    }

private:
    enum class State : std::uint8_t { Pending, Busy, Done, Failed };
    struct Slot {
        ObjectId id;
        XrefEntry entry;
        // In use: offset of the checked "N G obj" header. Compressed entries
        // of a rebuilt table: the header of their object stream.
        std::uint64_t start = 0;
        std::uint32_t value = 0;  // index in values_ once Done
        State state = State::Pending;
    };

    // An object stream's decoded data and its header pairs.
    struct ObjectStreamText {
        std::string data;
        std::vector<std::pair<std::uint32_t, std::size_t>> pairs;  // (object number, offset in data)
        std::vector<std::size_t> starts;                           // the offsets, ascending
    };
    enum class Opened : std::uint8_t { Ready, Pending, Failed };

    // Offset of the header an in-use entry loads from: its own offset when
    // the header there names the object; in tolerant mode otherwise the
    // header index's.
    std::optional<std::uint64_t> checked_start(ObjectId id, std::uint64_t offset) {
        const std::string where = "object " + id_text(id) + " at offset " + std::to_string(offset);
        std::string failure;
        if (offset == 0 || offset >= input_.size()) {
            failure = where + ": the offset is outside the file";
        } else if (const auto header = detail::read_object_header(input_, static_cast<std::size_t>(offset)); !header) {
            failure = where + ": expected 'obj' header";
        } else if (header->id != id) {
            failure = where + ": expected 'obj' header, found object " + id_text(header->id);
        } else {
            return header->start;
        }
        if (options_.strict) {
            malformed(std::move(failure));
            return std::nullopt;
        }
        return indexed_start(id);
    }

    std::optional<std::uint64_t> indexed_start(ObjectId id) {
        const auto at = header_offset(id);
        if (!at || *at >= input_.size()) return std::nullopt;
        const auto header = detail::read_object_header(input_, static_cast<std::size_t>(*at));
        if (!header || header->id != id) return std::nullopt;
        return header->start;
    }

    std::optional<std::size_t> slot_of(ObjectId id) const {
        const auto it = std::lower_bound(slots_.begin(), slots_.end(), id, [](const Slot& s, ObjectId v) { return s.id < v; });
        if (it == slots_.end() || it->id != id) return std::nullopt;
        return static_cast<std::size_t>(it - slots_.begin());
    }

    std::optional<std::size_t> slot_of_number(std::uint32_t number) const {
        const auto it = std::lower_bound(slots_.begin(), slots_.end(), number,
                                         [](const Slot& s, std::uint32_t n) { return s.id.number < n; });
        if (it == slots_.end() || it->id.number != number) return std::nullopt;
        return static_cast<std::size_t>(it - slots_.begin());
    }

    // The loaded object `id`, loading it first when needed; nullptr when it
    // is missing, failed, or is being loaded further up.
    const Object* get(ObjectId id, int depth) {
        const auto slot = slot_of(id);
        if (!slot) return nullptr;
        if (slots_[*slot].state == State::Pending && depth < max_load_depth) load(*slot, depth + 1);
        return slots_[*slot].state == State::Done ? &values_[slots_[*slot].value] : nullptr;
    }

    void load(std::size_t slot, int depth) {
        slots_[slot].state = State::Busy;
        if (slots_[slot].entry.type == XrefEntry::Type::Compressed) {
            load_object_stream(static_cast<std::uint32_t>(slots_[slot].entry.offset), depth);
        } else {
            load_plain(slot, depth);
        }
    }

    // Decrypts the body of an object stored directly in the file. Objects
    // in object streams are not encrypted one by one: their stream is.
    void decrypt(ObjectId id, Object& value) {
        if (!handler_ || (encryption_id_ && id == *encryption_id_)) return;
        // Parsed objects nest at most max_nesting deep, so nothing is left
        // encrypted for depth; only a failing primitive leaves data as written.
        if (!decrypt_object(value, id, *handler_, max_nesting)) incomplete_ = true;
    }

    void done_without_decryption(std::size_t slot, Object value) {
        slots_[slot].value = static_cast<std::uint32_t>(values_.size());
        values_.push_back(std::move(value));
        slots_[slot].state = State::Done;
    }

    void done(std::size_t slot, Object value) {
        if (slots_[slot].entry.type == XrefEntry::Type::InUse) decrypt(slots_[slot].id, value);
        done_without_decryption(slot, std::move(value));
    }

    // Strict mode stops at the first object that cannot be loaded.
    void malformed(std::string message) {
        if (!error_) error_ = ReaderError{ReaderErrorKind::MalformedIndirectObject, std::move(message)};
    }

    // Parses the object whose header starts at `start`, within its region.
    bool parse_at(std::size_t slot, std::uint64_t start, int depth, std::string* failure) {
        const auto header = detail::read_object_header(input_, static_cast<std::size_t>(start));
        if (!header || header->id != slots_[slot].id) {
            if (failure != nullptr) *failure = "expected 'obj' header";
            return false;
        }
        const auto next = std::upper_bound(boundaries_.begin(), boundaries_.end(), start);
        const std::string_view region = next == boundaries_.end() ? input_ : input_.substr(0, static_cast<std::size_t>(*next));
        auto lookup = [this, depth](ObjectId ref) -> std::optional<std::int64_t> {
            const Object* value = get(ref, depth);
            const auto* length = value != nullptr ? value->as<std::int64_t>() : nullptr;
            if (length == nullptr) return std::nullopt;
            return *length;
        };
        auto parsed = detail::parse_indirect_body(region, *header, lookup, &scratch_);
        if (!parsed) {
            if (failure != nullptr) *failure = std::move(parsed.error().message);
            return false;
        }
        done(slot, std::move(parsed->object));
        return true;
    }

    void load_plain(std::size_t slot, int depth) {
        const std::uint64_t start = slots_[slot].start;
        std::string failure;
        if (parse_at(slot, start, depth, &failure)) return;
        if (options_.strict) {
            malformed("object " + id_text(slots_[slot].id) + " at offset " + std::to_string(start) + ": " + failure);
        } else if (const auto other = indexed_start(slots_[slot].id); other && *other != start) {
            if (parse_at(slot, *other, depth, nullptr)) return;
        }
        slots_[slot].state = State::Failed;
    }

    // Decodes object stream `stream_number` (already decrypted when it was
    // loaded) and reads its header pairs. Pending: the stream is being
    // loaded further up. Failed: `failure` says why, or error_ is set when
    // the data exceed the decoding limit.
    Opened open_object_stream(std::uint32_t stream_number, int depth, ObjectStreamText& out, std::string& failure) {
        const auto stream_slot = slot_of_number(stream_number);
        if (!stream_slot) {
            failure = "the object stream is not in use";
            return Opened::Failed;
        }
        const Object* object = get(slots_[*stream_slot].id, depth);
        const State stream_state = slots_[*stream_slot].state;
        if (stream_state == State::Pending || stream_state == State::Busy) return Opened::Pending;
        const auto* stream = object != nullptr ? object->as<Stream>() : nullptr;
        if (stream == nullptr) {
            failure = "the object stream cannot be read";
            return Opened::Failed;
        }
        const Object* type = stream->dict.get("Type");
        if (type == nullptr || !type->is_name("ObjStm")) {
            failure = "/Type is not /ObjStm";
            return Opened::Failed;
        }
        const Object* n_value = stream->dict.get("N");
        const Object* first_value = stream->dict.get("First");
        const auto* n = n_value != nullptr ? n_value->as<std::int64_t>() : nullptr;
        const auto* first = first_value != nullptr ? first_value->as<std::int64_t>() : nullptr;
        if (n == nullptr || *n < 0 || first == nullptr || *first < 0) {
            failure = "/N and /First are not non-negative integers";
            return Opened::Failed;
        }

        auto resolver = [this, depth](ObjectId ref) { return get(ref, depth); };
        auto data = decode_stream_data(stream->dict, stream->raw, options_.max_decoded_stream_size, resolver);
        if (!data) {
            if (data.error().kind == DecodeErrorKind::LimitExceeded) {
                error_ = ReaderError{ReaderErrorKind::MemoryLimit,
                                     "object stream " + std::to_string(stream_number) + ": decoded data exceeds the limit of " +
                                         std::to_string(options_.max_decoded_stream_size) + " bytes"};
                return Opened::Failed;
            }
            failure = "cannot decode: " + data.error().message;
            return Opened::Failed;
        }
        out.data = std::move(*data);
        const std::string_view text = out.data;
        if (static_cast<std::uint64_t>(*first) > text.size()) {
            failure = "/First is beyond the decoded data";
            return Opened::Failed;
        }
        const auto offset_base = static_cast<std::size_t>(*first);

        // The header: /N pairs "object-number offset", offsets relative to /First.
        out.pairs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(*n), offset_base / 4 + 1)));
        Lexer lexer(text.substr(0, offset_base));
        while (out.pairs.size() < static_cast<std::uint64_t>(*n)) {
            const auto number = lexer.next();
            const auto offset = lexer.next();
            if (number.kind != TokenKind::Integer || offset.kind != TokenKind::Integer || number.integer < 0 ||
                number.integer > std::numeric_limits<std::uint32_t>::max() || offset.integer < 0 ||
                static_cast<std::uint64_t>(offset.integer) > text.size() - offset_base) {
                break;
            }
            out.pairs.emplace_back(static_cast<std::uint32_t>(number.integer), offset_base + static_cast<std::size_t>(offset.integer));
        }
        // Each object's text ends where the next one (by offset) starts, so
        // that the lookahead for "N G R" cannot read into a neighbour.
        out.starts.reserve(out.pairs.size());
        for (const auto& pair : out.pairs) out.starts.push_back(pair.second);
        std::sort(out.starts.begin(), out.starts.end());
        return Opened::Ready;
    }

    ReaderResult<detail::ParsedObject> parse_member(const ObjectStreamText& text, std::size_t pair) {
        const std::size_t start = text.pairs[pair].second;
        const auto next = std::upper_bound(text.starts.begin(), text.starts.end(), start);
        const std::size_t end = next == text.starts.end() ? text.data.size() : *next;
        return detail::parse_direct(std::string_view(text.data).substr(0, end), start, &scratch_);
    }

    // Loads every object the cross-reference table places in object stream
    // `stream_number`, decoding the stream once.
    void load_object_stream(std::uint32_t stream_number, int depth) {
        const auto range = std::equal_range(members_.begin(), members_.end(), std::pair<std::uint32_t, std::size_t>{stream_number, 0},
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = range.first; it != range.second; ++it) slots_[it->second].state = State::Busy;
        auto member_failed = [&](std::size_t slot, const std::string& reason) {
            slots_[slot].state = State::Failed;
            if (options_.strict && !error_) {
                malformed("object " + id_text(slots_[slot].id) + " in object stream " + std::to_string(stream_number) + ": " + reason);
            }
        };

        ObjectStreamText text;
        std::string failure;
        const Opened opened = open_object_stream(stream_number, depth, text, failure);
        if (opened == Opened::Pending) {
            // The stream is being loaded further up (its /Length lives in
            // itself) or the nesting ran out of depth: the members wait for a
            // load from the top level.
            for (auto it = range.first; it != range.second; ++it) slots_[it->second].state = State::Pending;
            return;
        }
        if (opened == Opened::Failed) {
            for (auto it = range.first; it != range.second; ++it) member_failed(it->second, failure);
            return;
        }

        // Tolerant mode finds objects by number when the index is wrong.
        std::vector<std::pair<std::uint32_t, std::size_t>> by_number;
        for (auto it = range.first; it != range.second; ++it) {
            const std::size_t slot = it->second;
            const std::uint32_t number = slots_[slot].id.number;
            const std::uint32_t index = slots_[slot].entry.index;
            std::size_t pair = index;
            if (index >= text.pairs.size() || text.pairs[pair].first != number) {
                if (options_.strict) {
                    member_failed(slot, index >= text.pairs.size()
                                            ? "index " + std::to_string(index) + " is out of range (the stream holds " +
                                                  std::to_string(text.pairs.size()) + " objects)"
                                            : "index " + std::to_string(index) + " holds object " + std::to_string(text.pairs[pair].first));
                    continue;
                }
                if (by_number.empty()) {
                    by_number.reserve(text.pairs.size());
                    for (std::size_t k = 0; k < text.pairs.size(); ++k) by_number.emplace_back(text.pairs[k].first, k);
                    std::sort(by_number.begin(), by_number.end());
                }
                const auto found = std::lower_bound(by_number.begin(), by_number.end(), std::pair<std::uint32_t, std::size_t>{number, 0});
                if (found == by_number.end() || found->first != number) {
                    member_failed(slot, "");
                    continue;
                }
                pair = found->second;
            }
            auto parsed = parse_member(text, pair);
            if (!parsed) {
                member_failed(slot, parsed.error().message);
                continue;
            }
            done(slot, std::move(parsed->object));
        }
    }

    // Tolerant mode: the offset of the last "N G obj" header for `id` in the
    // caller's index; nullopt without an index.
    std::optional<std::uint64_t> header_offset(ObjectId id) {
        if (options_.header_index == nullptr) return std::nullopt;
        if (!index_ready_) {
            index_ = *options_.header_index;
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
    std::vector<Slot> slots_;                                     // ascending id
    std::deque<Object> values_;                                   // loaded values, in load order
    std::vector<std::uint64_t> boundaries_;                       // header offsets of in-use slots, ascending
    std::vector<std::pair<std::uint32_t, std::size_t>> members_;  // (object stream, slot), sorted
    std::optional<ReaderError> error_;
    std::vector<std::pair<ObjectId, std::uint64_t>> index_;
    bool index_ready_ = false;
    detail::ParseScratch scratch_;
    // Encryption, set by open_encryption.
    std::optional<SecurityHandler> handler_;
    std::optional<ObjectId> encryption_id_;
    bool content_available_ = true;
    bool incomplete_ = false;
};

}  // namespace

const Object* Document::find(ObjectId id) const {
    const auto it = std::lower_bound(objects.begin(), objects.end(), id,
                                     [](const auto& item, ObjectId value) { return item.first < value; });
    if (it == objects.end() || it->first != id) return nullptr;
    return &it->second;
}

ReaderResult<Document> load(std::string_view input, const LoadOptions& options) {
    Document document;
    document.input = input;

    if (input.empty()) return std::unexpected(ReaderError{ReaderErrorKind::Syntax, "empty file"});
    const std::size_t header = input.substr(0, header_window + 4).find("%PDF-");
    if (header == std::string_view::npos) return std::unexpected(ReaderError{ReaderErrorKind::Syntax, "no PDF header"});
    document.header_offset = header;
    std::size_t end = header + 5;
    while (end < input.size() && end - header - 5 < 16 && (is_digit(input[end]) || input[end] == '.')) ++end;
    document.version.assign(input.substr(header + 5, end - header - 5));

    auto xref = detail::read_xref(input, options);
    if (!xref && !options.strict && options.header_index != nullptr && xref.error().kind == ReaderErrorKind::Syntax) {
        xref = detail::rebuild_xref(input, *options.header_index, options);
    }
    if (!xref) return std::unexpected(std::move(xref.error()));
    document.trailer = std::move(xref->trailer);
    document.xref = std::move(xref->entries);
    document.xref_rebuilt = xref->rebuilt;

    Loader loader(input, options);
    auto failed = [&loader] { return std::unexpected(std::move(*loader.error())); };
    loader.add_in_use(document.xref);
    if (loader.error()) return failed();
    document.encryption = loader.open_encryption(document.trailer, document.xref);
    if (loader.error()) return failed();
    if (loader.content_available()) {
        loader.add_compressed(document.xref);
        if (loader.error()) return failed();
    }
    loader.load_all();
    if (loader.error()) return failed();
    if (document.xref_rebuilt && loader.content_available()) {
        loader.add_object_stream_members(document.xref);
        if (loader.error()) return failed();
    }
    if (document.xref_rebuilt && !xref->trailer_found) {
        if (const auto root = loader.last_catalog()) document.trailer.entries.push_back(DictEntry{"Root", Object(Reference{*root})});
    }
    if (loader.decryption_incomplete()) {
        document.encryption.failure = CryptFailure{CryptFailureKind::Incomplete, "some strings or streams were left as written"};
    }
    document.objects = loader.take_objects();
    return document;
}

DecodeResult<std::string> decode_stream(const Document& document, const Stream& stream, std::uint64_t limit) {
    auto resolver = [&document](ObjectId id) { return document.find(id); };
    return decode_stream_data(stream.dict, stream.raw, limit, resolver);
}

ReaderResult<Object> parse_object(std::string_view text) {
    VASKEL_TRY(parsed, detail::parse_direct(text, 0));
    return std::move(parsed->object);
}

}  // namespace vaskel::pdf
