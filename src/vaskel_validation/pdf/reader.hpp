#pragma once
// The PDF object reader: loads a whole document from memory into an object
// table, without exceptions, output or globals, bounded by its options.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/crypt.hpp"
#include "pdf/error.hpp"
#include "pdf/filters.hpp"
#include "pdf/object.hpp"

namespace vaskel::pdf {

struct XrefEntry {
    enum class Type : std::uint8_t { Free = 0, InUse = 1, Compressed = 2 };
    Type type = Type::Free;
    std::uint64_t offset = 0;         // InUse: byte offset; Compressed: object stream number
    std::uint32_t index = 0;          // Compressed: index inside the object stream
    std::uint16_t generation = 0;
};

struct LoadOptions {
    bool strict = true;
    std::uint64_t max_decoded_stream_size = 33554432;
    // The "N G obj" headers of the input as (id, offset of N), in ascending
    // offset order, from the validator's raw scan. Only tolerant mode uses
    // it: an in-use entry whose offset does not hold its object is loaded
    // from the last header of its id, and a file whose cross-reference chain
    // cannot be read is rebuilt from it. Without it, tolerant mode leaves
    // such entries out and an unreadable chain stays an error.
    const std::vector<std::pair<ObjectId, std::uint64_t>>* header_index = nullptr;
    // Bound on the distinct object numbers the cross-reference sections may
    // list (more is a Syntax error), and a quarter of the bound on entries
    // read over all sections. It keeps a small file with huge subsections or
    // cross-reference streams from exhausting memory: an entry costs about
    // 32 bytes while sections are merged.
    std::uint64_t max_xref_entries = 4194304;
};

struct Document {
    std::string version;  // from the "%PDF-x.y" header, e.g. "1.7"
    std::uint64_t header_offset = 0;
    Dictionary trailer;   // the newest trailer, merged with older ones for missing keys
    std::vector<std::pair<std::uint32_t, XrefEntry>> xref;   // merged entries, ascending object number
    std::vector<std::pair<ObjectId, Object>> objects;        // ascending id order
    std::string_view input;                                  // the bytes the document was loaded from
    // Tolerant mode only: the cross-reference chain could not be read, and
    // `xref` and `trailer` were rebuilt from the header index.
    bool xref_rebuilt = false;
    // Whether the trailer had /Encrypt and what became of it. When the
    // handler could not be opened (`encryption.decrypted` false), the
    // document's content is unavailable: /Encrypt stays in the trailer,
    // objects stored directly in the file are kept as written (encrypted),
    // and objects in object streams are missing from `objects`.
    EncryptionState encryption;

    // Binary search in the object table; nullptr when missing.
    const Object* find(ObjectId id) const;
};

// `input` must outlive the returned document: stream data are views of it.
//
// Errors: empty input ("empty file") and no "%PDF-" in the first 1024 bytes
// are Syntax in both modes. No startxref, or a newest cross-reference section
// that cannot be read, is Syntax in strict mode, and in tolerant mode when no
// header index is given; with one, tolerant mode rebuilds the table instead:
//   - each object number gets an in-use entry at its last header;
//   - the trailer is the dictionary after the last "trailer" keyword that
//     has one, else the dictionary of the last /Type /XRef stream, else a
//     made-up one whose only entry is /Root, the last /Type /Catalog object
//     in file order (when there is one);
//   - the objects of every /Type /ObjStm stream of that table are added as
//     compressed entries, except those whose number has a header after the
//     object stream's; of two object streams holding a number, the later
//     one wins.
// In strict mode an in-use entry whose offset does not hold its own "N G obj"
// (number and generation), an object that does not parse, or a compressed
// entry whose object stream is missing, unreadable or lacks the index is
// MalformedIndirectObject; tolerant mode looks such entries up in the header
// index and leaves out what still cannot be read. Decoding a cross-reference
// or object stream beyond `max_decoded_stream_size` is MemoryLimit in both
// modes. Offsets are taken from the start of the input, even when the header
// starts later.
//
// Encryption: when the trailer has /Encrypt, the dictionary (direct in the
// trailer, or an in-use object: never one in an object stream) and the
// first /ID string open the standard security handler with the empty user
// password. Opened, every object is decrypted (object streams before the
// objects in them are parsed; never the encryption dictionary, a
// cross-reference stream or a signature's /Contents) and /Encrypt leaves the
// trailer. Not opened (a user password is needed, another handler, a
// malformed dictionary), loading still succeeds in both modes, with the
// content unavailable as `Document::encryption` describes.
ReaderResult<Document> load(std::string_view input, const LoadOptions& options);

// Decodes a stream through its /Filter chain (with /DecodeParms), resolving
// indirect filter names and parameters through `document`. Output is bounded
// by `limit`.
DecodeResult<std::string> decode_stream(const Document& document, const Stream& stream, std::uint64_t limit);

// Parses one direct object (used by tests and by later content parsing).
ReaderResult<Object> parse_object(std::string_view text);

}  // namespace vaskel::pdf
