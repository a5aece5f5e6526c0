// The sfnt table summary of TrueType programs, and the FreeType-based font
// table reader.

#include "fonts/font_programs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYSTEM_H
#include FT_TRUETYPE_TABLES_H
#include FT_FONT_FORMATS_H

#include <cstdlib>
#include <cstring>
#include <limits>

namespace vaskel::font_embedding {

namespace {

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(read_u16(bytes, at)) << 16) | read_u16(bytes, at + 2);
}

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
            const std::uint64_t offset = read_u32(bytes, record + 8);
            const std::uint64_t length = read_u32(bytes, record + 12);
            if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
            return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        }
        return std::nullopt;
    }
};

}  // namespace

std::optional<RawTrueType> RawTrueType::parse(std::string_view bytes) {
    if (bytes.size() < 12 || !has_sfnt_version(bytes)) return std::nullopt;
    const TableDirectory tables(bytes);
    RawTrueType font;

    const std::optional<std::string_view> head = tables.find(sfnt_tag("head"));
    if (head && head->size() >= 20) {
        if (const std::uint16_t units = read_u16(*head, 18); units != 0) font.units_per_em = units;
    }
    if (const auto hhea = tables.find(sfnt_tag("hhea")); hhea && hhea->size() >= 36) {
        if (const std::uint16_t metrics = read_u16(*hhea, 34); metrics != 0) font.number_of_h_metrics = metrics;
    }
    font.hmtx = tables.find(sfnt_tag("hmtx"));

    // Glyph count: 'maxp', else the 'loca' entries, else what 'hmtx' holds.
    if (const auto maxp = tables.find(sfnt_tag("maxp")); maxp && maxp->size() >= 6) {
        font.glyph_count = read_u16(*maxp, 4);
    }
    if (!font.glyph_count && head && head->size() >= 52) {
        const std::uint16_t format = read_u16(*head, 50);
        const auto loca = tables.find(sfnt_tag("loca"));
        if (loca && (format == 0 || format == 1)) {
            const std::size_t entry = format == 0 ? 2 : 4;
            if (loca->size() % entry == 0 && loca->size() >= entry) font.glyph_count = loca->size() / entry - 1;
        }
    }
    if (!font.glyph_count && font.number_of_h_metrics && font.hmtx) {
        const std::size_t long_metrics = 4 * *font.number_of_h_metrics;
        if (font.hmtx->size() % 2 == 0 && font.hmtx->size() >= long_metrics) {
            font.glyph_count = *font.number_of_h_metrics + (font.hmtx->size() - long_metrics) / 2;
        }
    }

    if (const auto cmap = tables.find(sfnt_tag("cmap")); cmap && cmap->size() >= 4) {
        if (cmap->size() >= 4 + 8 * static_cast<std::size_t>(read_u16(*cmap, 2))) font.cmap = cmap;
    }
    return font;
}

std::size_t cmap_record_count(std::string_view cmap) { return cmap.size() >= 4 ? read_u16(cmap, 2) : 0; }

bool cmap_has_record(std::string_view cmap, std::uint16_t platform, std::uint16_t encoding) {
    const std::size_t count = cmap_record_count(cmap);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t record = 4 + 8 * index;
        if (record + 4 > cmap.size()) return false;
        if (read_u16(cmap, record) == platform && read_u16(cmap, record + 2) == encoding) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// FreeType

namespace {

// FreeType allocates through this budget, so that a hostile program cannot
// make it allocate without bound. Each block carries its size in front.
constexpr std::size_t freetype_budget = std::size_t{64} << 20;
constexpr std::size_t block_header = alignof(std::max_align_t);

struct MemoryBudget {
    std::size_t used = 0;
};

void* budget_alloc(FT_Memory memory, long size) {
    auto* budget = static_cast<MemoryBudget*>(memory->user);
    if (size <= 0 || static_cast<std::size_t>(size) > freetype_budget - budget->used) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(block_header + static_cast<std::size_t>(size)));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used += static_cast<std::size_t>(size);
    return block + block_header;
}

void budget_free(FT_Memory memory, void* pointer) {
    if (pointer == nullptr) return;
    auto* budget = static_cast<MemoryBudget*>(memory->user);
    auto* block = static_cast<unsigned char*>(pointer) - block_header;
    long size = 0;
    std::memcpy(&size, block, sizeof size);
    budget->used -= static_cast<std::size_t>(size);
    std::free(block);
}

void* budget_realloc(FT_Memory memory, long current, long requested, void* pointer) {
    if (pointer == nullptr) return budget_alloc(memory, requested);
    void* fresh = budget_alloc(memory, requested);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, pointer, static_cast<std::size_t>(current < requested ? current : requested));
    budget_free(memory, pointer);
    return fresh;
}

struct MemoryRecord {
    FT_MemoryRec_ memory{};
    MemoryBudget budget;
};

// A face opened from memory, closed when the holder leaves scope.
struct Face {
    FT_Face face = nullptr;
    Face(FT_Library library, std::string_view data) {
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

FontTableReader::~FontTableReader() {
    if (library_ != nullptr) FT_Done_Library(static_cast<FT_Library>(library_));
    delete static_cast<MemoryRecord*>(memory_);
}

void* FontTableReader::library() {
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
    if (data.empty() || data[0] != 1) return false;
    const Face face(static_cast<FT_Library>(library()), data);
    if (!face) return false;
    const char* format = FT_Get_Font_Format(face.face);
    return format != nullptr && std::strcmp(format, "CFF") == 0;
}

std::optional<std::string> FontTableReader::sfnt_table(std::string_view data, std::uint32_t tag) {
    if (!has_sfnt_or_collection_header(data)) return std::nullopt;
    const Face face(static_cast<FT_Library>(library()), data);
    if (!face) return std::nullopt;
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face.face, tag, 0, nullptr, &length) != 0) return std::nullopt;
    // The table lies inside the data, so its length is bounded by it.
    if (length > data.size()) return std::nullopt;
    std::string table(static_cast<std::size_t>(length), '\0');
    if (length != 0 &&
        FT_Load_Sfnt_Table(face.face, tag, 0, reinterpret_cast<FT_Byte*>(table.data()), &length) != 0) {
        return std::nullopt;
    }
    return table;
}

}  // namespace vaskel::font_embedding
