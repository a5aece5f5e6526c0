// The sfnt table summary of TrueType programs, and the FreeType-based font
// table reader.

#include "fonts/font_programs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYSTEM_H
#include FT_TRUETYPE_TABLES_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

namespace vaskel::font_embedding {

namespace {

// Reads a big-endian 16-bit value; the caller must make sure `at + 1` lies inside `bytes`, since
// nothing here checks it.
std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(read_u16(bytes, at)) << 16) | read_u16(bytes, at + 2);
}

// Accepts the three sfnt version tags: 0x00010000 for TrueType outlines, "OTTO" for CFF outlines
// and "true". A collection header ("ttcf") is not accepted here.
bool has_sfnt_version(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const std::string_view version = bytes.substr(0, 4);
    return version == std::string_view("\0\1\0\0", 4) || version == "OTTO" || version == "true";
}

// The table directory of an sfnt: records of (tag, checksum, offset, length)
// from offset 12. A table whose range leaves the data counts as missing.
struct TableDirectory {
    std::string_view bytes;
    std::size_t count = 0;

    // numTables sits at offset 4. The caller has already checked that the data holds at least 12
    // bytes, so this read stays inside the data.
    explicit TableDirectory(std::string_view data) : bytes(data) {
        const std::size_t declared = read_u16(data, 4);
        // A directory that does not fit means a font without tables.
        if (data.size() >= 12 + 16 * declared) count = declared;
    }

    // Tags are usually sorted, but a linear search also serves directories
    // that are not; the first record with the tag wins.
    std::optional<std::string_view> find(std::uint32_t tag) const {
        for (std::size_t index = 0; index < count; ++index) {
            const std::size_t record = 12 + 16 * index;
            if (read_u32(bytes, record) != tag) continue;
            // Offset and length are widened to 64 bits so the bounds test below cannot wrap.
            // Subtracting from the size, rather than adding offset and length, keeps it from
            // overflowing.
            const std::uint64_t offset = read_u32(bytes, record + 8);
            const std::uint64_t length = read_u32(bytes, record + 12);
            if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
            return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        }
        return std::nullopt;
    }
};

}  // namespace

// Fields stay empty wherever the table they come from is missing, too short or holds a zero. Later
// lookups such as glyph_hor_advance return none when the fields they need are empty, so a partly
// broken font still parses.
std::optional<RawTrueType> RawTrueType::parse(std::string_view bytes) {
    if (bytes.size() < 12 || !has_sfnt_version(bytes)) return std::nullopt;
    const TableDirectory tables(bytes);
    RawTrueType font;

    const std::optional<std::string_view> head = tables.find(sfnt_tag("head"));
    if (head && head->size() >= 20) {
        // unitsPerEm is at offset 18 of 'head'. A value of 0 leaves the field unset, so it cannot
        // later serve as a divisor.
        if (const std::uint16_t units = read_u16(*head, 18); units != 0) font.units_per_em = units;
    }
    // numberOfHMetrics is at offset 34 of 'hhea'. Leaving a zero unset keeps glyph_hor_advance
    // from computing `number_of_h_metrics - 1` on zero.
    if (const auto hhea = tables.find(sfnt_tag("hhea")); hhea && hhea->size() >= 36) {
        if (const std::uint16_t metrics = read_u16(*hhea, 34); metrics != 0) font.number_of_h_metrics = metrics;
    }
    font.hmtx = tables.find(sfnt_tag("hmtx"));

    // Glyph count: 'maxp', else the 'loca' entries, else what 'hmtx' holds.
    if (const auto maxp = tables.find(sfnt_tag("maxp")); maxp && maxp->size() >= 6) {
        // numGlyphs is at offset 4 of 'maxp'. A numGlyphs of 0 is stored too, and it still lets
        // the fallbacks below run, because they test for a zero count.
        font.glyph_count = read_u16(*maxp, 4);
    }
    // indexToLocFormat at offset 50 of 'head' picks 2-byte (0) or 4-byte (1) loca entries. Any
    // other value skips this fallback.
    if (!font.glyph_count && head && head->size() >= 52) {
        const std::uint16_t format = read_u16(*head, 50);
        const auto loca = tables.find(sfnt_tag("loca"));
        if (loca && (format == 0 || format == 1)) {
            const std::size_t entry = format == 0 ? 2 : 4;
            // 'loca' holds one entry more than there are glyphs. For example, format 0 with a
            // 202-byte table gives 101 entries and so 100 glyphs.
            if (loca->size() % entry == 0 && loca->size() >= entry) font.glyph_count = loca->size() / entry - 1;
        }
    }
    // 'hmtx' holds numberOfHMetrics 4-byte records, then one 2-byte side bearing for each further
    // glyph. For example, 10 metrics in a 60-byte table give 10 + (60 - 40) / 2 = 20 glyphs.
    if (!font.glyph_count && font.number_of_h_metrics && font.hmtx) {
        const std::size_t long_metrics = 4 * *font.number_of_h_metrics;
        if (font.hmtx->size() % 2 == 0 && font.hmtx->size() >= long_metrics) {
            font.glyph_count = *font.number_of_h_metrics + (font.hmtx->size() - long_metrics) / 2;
        }
    }

    // The 'cmap' table is kept only if its whole array of 8-byte encoding records fits after the
    // 4-byte header. Later record walks can then rely on that.
    if (const auto cmap = tables.find(sfnt_tag("cmap")); cmap && cmap->size() >= 4) {
        if (cmap->size() >= 4 + 8 * static_cast<std::size_t>(read_u16(*cmap, 2))) font.cmap = cmap;
    }
    return font;
}

// numTables is the u16 at offset 2. A table shorter than its header counts as having no records.
std::size_t cmap_record_count(std::string_view cmap) { return cmap.size() >= 4 ? read_u16(cmap, 2) : 0; }

bool cmap_has_record(std::string_view cmap, std::uint16_t platform, std::uint16_t encoding) {
    const std::size_t count = cmap_record_count(cmap);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t record = 4 + 8 * index;
        // This stops at the first record whose platform and encoding fields would leave the data.
        // It does not skip past such a record.
        if (record + 4 > cmap.size()) return false;
        if (read_u16(cmap, record) == platform && read_u16(cmap, record + 2) == encoding) return true;
    }
    return false;
}

namespace {

// Reads of a subtable that fail instead of leaving it.
struct Reader {
    std::string_view bytes;
    // Written as two comparisons so that `at + count` is never formed and cannot overflow.
    bool has(std::size_t at, std::size_t count) const { return at <= bytes.size() && count <= bytes.size() - at; }
    std::optional<std::uint16_t> u16(std::size_t at) const {
        if (!has(at, 2)) return std::nullopt;
        return read_u16(bytes, at);
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        if (!has(at, 4)) return std::nullopt;
        return read_u32(bytes, at);
    }
};

// Glyph 0 is the missing glyph, so it counts as no mapping. So does any value beyond the 16-bit
// glyph range.
std::optional<std::uint16_t> some_glyph(std::uint32_t glyph) {
    if (glyph == 0 || glyph > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(glyph);
}

// Format 0 is 256 one-byte glyph ids after a 6-byte header, so a code above 0xFF has none.
std::optional<std::uint16_t> format0(Reader table, std::uint32_t code) {
    if (code > 0xFF || !table.has(6 + code, 1)) return std::nullopt;
    return some_glyph(static_cast<unsigned char>(table.bytes[6 + code]));
}

// High-byte mapping: a byte whose subHeaderKeys entry is 0 is a one-byte
// code (through subHeader 0); other bytes lead two-byte codes.
std::optional<std::uint16_t> format2(Reader table, std::uint32_t code) {
    if (code > 0xFFFF) return std::nullopt;
    const std::uint32_t high = code >> 8;
    const std::uint32_t low = code & 0xFF;
    // subHeaderKeys is a 256-entry u16 array at offset 6. The subHeader records of 8 bytes each
    // follow it at 6 + 512.
    std::size_t sub_header = 0;
    if (high == 0) {
        const auto key = table.u16(6 + 2 * low);
        if (!key || *key != 0) return std::nullopt;
    } else {
        const auto key = table.u16(6 + 2 * high);
        if (!key || *key == 0) return std::nullopt;
        // A key is a byte offset into the subHeader array, so dividing by 8 gives the record
        // index. For example, a key of 16 selects subHeader 2.
        sub_header = *key / 8;
    }
    const std::size_t record = 6 + 512 + 8 * sub_header;
    const auto first_code = table.u16(record);
    const auto entry_count = table.u16(record + 2);
    const auto id_delta = table.u16(record + 4);
    const auto id_range_offset = table.u16(record + 6);
    if (!first_code || !entry_count || !id_delta || !id_range_offset) return std::nullopt;
    // The low byte must lie in [firstCode, firstCode + entryCount). For example, firstCode 0x40
    // with 0x10 entries accepts 0x40 to 0x4F only.
    if (low < *first_code || low - *first_code >= *entry_count) return std::nullopt;
    // idRangeOffset counts from its own position.
    const std::size_t at = record + 6 + *id_range_offset + 2 * (low - *first_code);
    const auto glyph = table.u16(at);
    if (!glyph || *glyph == 0) return std::nullopt;
    // A nonzero entry is shifted by idDelta modulo 65536, as the u16 wraparound of the format
    // requires.
    return some_glyph((*glyph + *id_delta) & 0xFFFF);
}

std::optional<std::uint16_t> format4(Reader table, std::uint32_t code) {
    if (code > 0xFFFF) return std::nullopt;
    // The header is format, length, language and segCountX2 (offset 6), followed by three search
    // fields. The endCode array therefore starts at 14.
    const auto seg_count_x2 = table.u16(6);
    if (!seg_count_x2) return std::nullopt;
    const std::size_t segments = *seg_count_x2 / 2;
    const std::size_t end_codes = 14;
    // A 2-byte reservedPad follows the endCode array. For example, segCountX2 = 8 gives 4 segments
    // and places startCode at 24, idDelta at 32 and idRangeOffset at 40.
    const std::size_t start_codes = end_codes + 2 * segments + 2;
    const std::size_t deltas = start_codes + 2 * segments;
    const std::size_t range_offsets = deltas + 2 * segments;
    // The first segment whose end code is not below the code.
    for (std::size_t segment = 0; segment < segments; ++segment) {
        const auto end = table.u16(end_codes + 2 * segment);
        if (!end) return std::nullopt;
        // The search is linear, not binary, so it also handles segments that are not sorted. A
        // code before a segment's start is none, and the search does not move on.
        if (*end < code) continue;
        const auto start = table.u16(start_codes + 2 * segment);
        const auto delta = table.u16(deltas + 2 * segment);
        const auto range_offset = table.u16(range_offsets + 2 * segment);
        if (!start || !delta || !range_offset || code < *start) return std::nullopt;
        // A zero idRangeOffset means the glyph is the code plus idDelta, wrapped to 16 bits.
        if (*range_offset == 0) return some_glyph((code + *delta) & 0xFFFF);
        // Like format 2, the offset counts from the idRangeOffset entry's own position. Each code
        // past the start moves 2 bytes further along the glyph array.
        const std::size_t at = range_offsets + 2 * segment + *range_offset + 2 * (code - *start);
        const auto glyph = table.u16(at);
        if (!glyph || *glyph == 0) return std::nullopt;
        return some_glyph((*glyph + *delta) & 0xFFFF);
    }
    return std::nullopt;
}

// Format 6 holds firstCode at 6, entryCount at 8 and a dense u16 glyph array from 10.
std::optional<std::uint16_t> format6(Reader table, std::uint32_t code) {
    const auto first = table.u16(6);
    const auto count = table.u16(8);
    if (!first || !count || code < *first || code - *first >= *count) return std::nullopt;
    const auto glyph = table.u16(10 + 2 * (code - *first));
    if (!glyph) return std::nullopt;
    return some_glyph(*glyph);
}

// Format 10 has a 32-bit header: startCharCode at 12, numChars at 16 and glyphs from 20.
std::optional<std::uint16_t> format10(Reader table, std::uint32_t code) {
    const auto first = table.u32(12);
    const auto count = table.u32(16);
    if (!first || !count || code < *first || code - *first >= *count) return std::nullopt;
    // The offset is computed in 64 bits and compared with the size before it is narrowed, so a
    // huge code cannot wrap into a valid index.
    const std::uint64_t at = 20 + 2 * static_cast<std::uint64_t>(code - *first);
    if (at > table.bytes.size()) return std::nullopt;
    const auto glyph = table.u16(static_cast<std::size_t>(at));
    if (!glyph) return std::nullopt;
    return some_glyph(*glyph);
}

// Groups of (start code, end code, glyph): format 12 counts the glyph up
// from the start code, format 13 gives every code the same glyph.
std::optional<std::uint16_t> format12_or_13(Reader table, std::uint32_t code, bool constant) {
    // numGroups is at offset 12. The loop counter is 64-bit, so the record offset cannot overflow
    // even for a count near 2^32.
    const auto groups = table.u32(12);
    if (!groups) return std::nullopt;
    for (std::uint64_t group = 0; group < *groups; ++group) {
        const std::uint64_t record = 16 + 12 * group;
        if (record > table.bytes.size() || !table.has(static_cast<std::size_t>(record), 12)) return std::nullopt;
        const std::uint32_t start = read_u32(table.bytes, static_cast<std::size_t>(record));
        const std::uint32_t end = read_u32(table.bytes, static_cast<std::size_t>(record) + 4);
        const std::uint32_t glyph = read_u32(table.bytes, static_cast<std::size_t>(record) + 8);
        if (code < start || code > end) continue;
        if (constant) return some_glyph(glyph);
        // The glyph is counted up from the group's start in 64 bits. For example, start 0x41,
        // glyph 10 and code 0x43 give 12, and a result past 0xFFFF is none.
        const std::uint64_t counted = static_cast<std::uint64_t>(glyph) + (code - start);
        return counted > 0xFFFF ? std::nullopt : some_glyph(static_cast<std::uint32_t>(counted));
    }
    return std::nullopt;
}

// The subtable at an encoding record's offset, up to the end of the 'cmap'
// table; absent for an offset of 0 or outside the table.
std::optional<std::string_view> cmap_subtable(std::string_view cmap, std::size_t record) {
    // The subtable offset is the u32 in the second half of the 8-byte encoding record.
    if (record + 8 > cmap.size()) return std::nullopt;
    const std::uint32_t offset = read_u32(cmap, record + 4);
    if (offset == 0 || offset >= cmap.size()) return std::nullopt;
    return cmap.substr(offset);
}

// Visits the encoding records in table order until one gives a glyph. A
// record whose subtable an earlier record with the same kind of lookup
// (Microsoft Symbol or not) already read is passed over: it gives the same
// answer, and a table of many records naming one large subtable would
// otherwise read it once per record.
template <class Visit>
std::optional<std::uint16_t> first_glyph_of_records(std::string_view cmap, Visit&& visit) {
    const std::size_t count = cmap_record_count(cmap);
    // The key is the subtable offset together with whether the record is Microsoft Symbol
    // (platform 3, encoding 0). The symbolic lookup treats those records differently, so a shared
    // subtable is still read once under each kind.
    std::set<std::pair<std::uint32_t, bool>> read;
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t record = 4 + 8 * index;
        if (record + 8 > cmap.size()) break;
        const std::optional<std::string_view> subtable = cmap_subtable(cmap, record);
        if (!subtable) continue;
        const std::uint16_t platform = read_u16(cmap, record);
        const std::uint16_t encoding = read_u16(cmap, record + 2);
        if (!read.emplace(read_u32(cmap, record + 4), platform == 3 && encoding == 0).second) continue;
        if (auto glyph = visit(platform, encoding, *subtable)) return glyph;
    }
    return std::nullopt;
}

}  // namespace

// Returns the nonzero glyph id that `code` maps to in one subtable, or none for unknown formats
// and unmapped codes. Every read is bounded by the subtable, narrowed to its declared length.
std::optional<std::uint16_t> cmap_glyph_index(std::string_view subtable, std::uint32_t code) {
    Reader table{subtable};
    const auto format = table.u16(0);
    if (!format) return std::nullopt;
    // The declared length, where the format has one that fits.
    std::optional<std::uint64_t> length;
    // Formats up to 6 have a u16 length at 2, format 14 a u32 at 2, and the 32-bit formats a u32
    // at 4.
    if (*format <= 6) {
        length = table.u16(2);
    } else if (*format == 14) {
        length = table.u32(2);
    } else {
        length = table.u32(4);
    }
    // Only a declared length shorter than the data narrows the reads. A longer or unreadable
    // length leaves the reads bounded by the rest of the 'cmap' table.
    if (length && *length < subtable.size()) table.bytes = subtable.substr(0, static_cast<std::size_t>(*length));
    switch (*format) {
        case 0: return format0(table, code);
        case 2: return format2(table, code);
        case 4: return format4(table, code);
        case 6: return format6(table, code);
        case 10: return format10(table, code);
        case 12: return format12_or_13(table, code, false);
        case 13: return format12_or_13(table, code, true);
        default: return std::nullopt;
    }
}

std::optional<std::uint16_t> RawTrueType::glyph_index(std::uint32_t code_point) const {
    if (!cmap) return std::nullopt;
    return first_glyph_of_records(*cmap, [&](std::uint16_t platform, std::uint16_t encoding, std::string_view table) {
        // This lookup uses Unicode (platform 0), Macintosh (1) and every Microsoft encoding except
        // Symbol. A Symbol subtable maps codes into the 0xF000 range, not to Unicode values.
        const bool used = platform == 0 || platform == 1 || (platform == 3 && encoding != 0);
        return used ? cmap_glyph_index(table, code_point) : std::nullopt;
    });
}

// Looks up a single-byte code the way a symbolic font needs it: records of every platform and
// encoding are tried.
std::optional<std::uint16_t> RawTrueType::glyph_index_for_symbolic_byte(std::uint8_t byte) const {
    if (!cmap) return std::nullopt;
    return first_glyph_of_records(*cmap, [&](std::uint16_t platform, std::uint16_t encoding, std::string_view table) {
        // Microsoft Symbol subtables usually map bytes at 0xF000 upward. For example, byte 0x41 is
        // first tried as 0xF041, then as 0x41 itself.
        if (platform == 3 && encoding == 0) {
            if (auto glyph = cmap_glyph_index(table, 0xF000u + byte)) return glyph;
        }
        return cmap_glyph_index(table, byte);
    });
}

std::optional<std::uint16_t> RawTrueType::glyph_hor_advance(std::size_t glyph) const {
    if (!glyph_count || glyph >= *glyph_count || !number_of_h_metrics || !hmtx) return std::nullopt;
    // Glyphs past the last long metric reuse its advance width, so the index is clamped to
    // numberOfHMetrics - 1. Each record is 4 bytes with the advance first.
    const std::size_t index = std::min(*number_of_h_metrics - 1, glyph) * 4;
    if (index + 1 >= hmtx->size()) return std::nullopt;
    return read_u16(*hmtx, index);
}

// ---------------------------------------------------------------------------
// FreeType

namespace {

// FreeType allocates through this budget, so that a hostile program cannot
// make it allocate without bound. Each block carries its size in front.
constexpr std::size_t freetype_budget = std::size_t{64} << 20;
// Keeps the pointer handed to FreeType aligned for any type while leaving room in front to store
// the block size.
constexpr std::size_t block_header = alignof(std::max_align_t);

struct MemoryBudget {
    std::size_t used = 0;
};

void* budget_alloc(FT_Memory memory, long size) {
    auto* budget = static_cast<MemoryBudget*>(memory->user);
    // A request is refused when it is not positive or does not fit in what remains of the 64 MiB
    // budget. The subtraction cannot wrap, since `used` never exceeds the budget.
    if (size <= 0 || static_cast<std::size_t>(size) > freetype_budget - budget->used) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(block_header + static_cast<std::size_t>(size)));
    if (block == nullptr) return nullptr;
    // The requested size is stored as a `long` in the header so that budget_free can give exactly
    // that amount back.
    std::memcpy(block, &size, sizeof size);
    budget->used += static_cast<std::size_t>(size);
    return block + block_header;
}

// This relies on every pointer having come from budget_alloc, so that the size sits `block_header`
// bytes before it.
void budget_free(FT_Memory memory, void* pointer) {
    if (pointer == nullptr) return;
    auto* budget = static_cast<MemoryBudget*>(memory->user);
    auto* block = static_cast<unsigned char*>(pointer) - block_header;
    long size = 0;
    std::memcpy(&size, block, sizeof size);
    budget->used -= static_cast<std::size_t>(size);
    std::free(block);
}

// This always moves the data to a new block. While the copy runs, both blocks count against the
// budget, and if the new block cannot be had, the old one stays as it was.
void* budget_realloc(FT_Memory memory, long current, long requested, void* pointer) {
    if (pointer == nullptr) return budget_alloc(memory, requested);
    void* fresh = budget_alloc(memory, requested);
    if (fresh == nullptr) return nullptr;
    // Copies the smaller of the two sizes, so shrinking keeps only the prefix and growing leaves
    // the tail uninitialized.
    std::memcpy(fresh, pointer, static_cast<std::size_t>(current < requested ? current : requested));
    budget_free(memory, pointer);
    return fresh;
}

// Keeps FreeType's memory record and the budget its `user` pointer names in one heap object. The
// object is never moved, so that pointer stays valid while the library lives.
struct MemoryRecord {
    FT_MemoryRec_ memory{};
    MemoryBudget budget;
};

// A face opened from memory, closed when the holder leaves scope.
struct Face {
    FT_Face face = nullptr;
    Face(FT_Library library, std::string_view data) {
        // FT_Long is the size parameter type, so larger data is rejected instead of narrowed. A
        // failed open leaves `face` null and the holder false.
        if (library == nullptr || data.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) return;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()),
                               static_cast<FT_Long>(data.size()), 0, &face) != 0) {
            face = nullptr;
        }
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
    }
    explicit operator bool() const { return face != nullptr; }
};

bool has_sfnt_or_collection_header(std::string_view data) {
    return has_sfnt_version(data) || (data.size() >= 4 && data.substr(0, 4) == "ttcf");
}

}  // namespace

// The library is released before the memory record, because FreeType frees its own blocks through
// that record while it shuts down.
FontTableReader::~FontTableReader() {
    if (library_ != nullptr) FT_Done_Library(static_cast<FT_Library>(library_));
    delete static_cast<MemoryRecord*>(memory_);
}

void* FontTableReader::library() {
    // The library is created on the first use only. `unavailable_` latches a failure, so later
    // calls return null without trying again.
    if (library_ != nullptr || unavailable_) return library_;
    auto* record = new MemoryRecord;
    record->memory.user = &record->budget;
    record->memory.alloc = budget_alloc;
    record->memory.free = budget_free;
    record->memory.realloc = budget_realloc;
    memory_ = record;
    // FT_New_Library and the default modules, without FT_Init_FreeType's
    // reading of FREETYPE_PROPERTIES from the environment.
    FT_Library library = nullptr;
    if (FT_New_Library(&record->memory, &library) != 0) {
        unavailable_ = true;
        return nullptr;
    }
    FT_Add_Default_Modules(library);
    library_ = library;
    return library_;
}

bool FontTableReader::parses_as_opentype(std::string_view data) {
    if (!has_sfnt_or_collection_header(data)) return false;
    const Face face(static_cast<FT_Library>(library()), data);
    return static_cast<bool>(face);
}

bool FontTableReader::parses_as_bare_cff(std::string_view data) {
    // A bare CFF font starts with major version 1, so any other first byte is rejected before
    // FreeType is involved.
    if (data.empty() || data[0] != 1) return false;
    const Face face(static_cast<FT_Library>(library()), data);
    if (!face) return false;
    // The face must load and FreeType must also report it as CFF. Data that merely starts with
    // byte 1 but loads as another format is rejected.
    const char* format = FT_Get_Font_Format(face.face);
    return format != nullptr && std::strcmp(format, "CFF") == 0;
}

std::optional<std::string> FontTableReader::sfnt_table(std::string_view data, std::uint32_t tag) {
    if (!has_sfnt_or_collection_header(data)) return std::nullopt;
    const Face face(static_cast<FT_Library>(library()), data);
    if (!face) return std::nullopt;
    FT_ULong length = 0;
    // A first call with a null buffer only asks for the table's length. The second call below
    // copies the table into a string of that size.
    if (FT_Load_Sfnt_Table(face.face, tag, 0, nullptr, &length) != 0) return std::nullopt;
    // The table lies inside the data, so its length is bounded by it.
    if (length > data.size()) return std::nullopt;
    // A table of length 0 gives an empty string without the second FreeType call.
    std::string table(static_cast<std::size_t>(length), '\0');
    if (length != 0 &&
        FT_Load_Sfnt_Table(face.face, tag, 0, reinterpret_cast<FT_Byte*>(table.data()), &length) != 0) {
        return std::nullopt;
    }
    return table;
}

}  // namespace vaskel::font_embedding
