#pragma once
// The standard security handler: opens an encrypted document with the empty
// user password (revisions 2 to 6: RC4 40 to 128 bits, AES-128, AES-256) and
// decrypts strings and stream data object by object. A document whose user
// password is not empty cannot be opened; it keeps /Encrypt and its content
// stays unavailable.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/error.hpp"
#include "pdf/object.hpp"

namespace vaskel::pdf {

// How one crypt filter transforms data.
enum class CryptMethod : std::uint8_t {
    Identity,  // data stays as written (/Identity, /CFM /None)
    Rc4,       // /V 1 and 2, /CFM /V2: RC4 with the per-object key
    Aes128,    // /CFM /AESV2: AES-128-CBC with the per-object key
    Aes256,    // /CFM /AESV3: AES-256-CBC with the file key
};

enum class CryptFailureKind : std::uint8_t {
    UnsupportedHandler,  // /Filter is not /Standard
    UnsupportedVersion,  // /V or /R outside 1, 2, 4, 5 and 2 to 6, or an unknown /CFM
    Malformed,           // a required entry is missing, of the wrong type or too short
    PasswordRequired,    // the empty user password does not open the document
    Primitive,           // a cryptographic primitive of libcrypto failed
    Incomplete,          // opened, but some values were left as written (too deep, or a failing primitive)
};

struct CryptFailure {
    CryptFailureKind kind = CryptFailureKind::Malformed;
    std::string message;
};

struct SecurityHandler {
    int version = 0;   // /V
    int revision = 0;  // /R
    std::string file_key;
    // /P exactly as written (a signed 32-bit value in well-formed files);
    // absent only for revisions 5 and 6, whose key does not depend on it.
    std::optional<std::int64_t> permissions;
    bool encrypt_metadata = true;
    CryptMethod string_method = CryptMethod::Identity;         // /StrF
    CryptMethod stream_method = CryptMethod::Identity;         // /StmF
    CryptMethod embedded_file_method = CryptMethod::Identity;  // /EFF, defaulting to /StmF
    // The /CF entries by name; /Identity is always known and not listed.
    std::vector<std::pair<std::string, CryptMethod>> crypt_filters;

    // The method a crypt filter name stands for; nullopt for an unknown name.
    std::optional<CryptMethod> method_named(std::string_view name) const;

    // Decrypts with `method` and the key of object `id`. nullopt only when a
    // libcrypto primitive fails. AES data shorter than its 16-byte IV gives
    // an empty result; a trailing partial block is ignored; padding that is
    // not valid PKCS#7 is kept as part of the data.
    std::optional<std::string> decrypt(CryptMethod method, ObjectId id, std::string_view data) const;

    // A string of object `id`, with the string filter (/StrF).
    std::optional<std::string> decrypt_string(ObjectId id, std::string_view data) const;

    // Stream data of object `id` with the named crypt filter; an empty name
    // means the default stream filter (/StmF). nullopt when the data stay as
    // written: the filter is the identity or its name is not defined.
    std::optional<std::string> decrypt_stream(ObjectId id, std::string_view data,
                                              std::string_view filter_name = {}) const;

    // Stream data of object `id` by the rules of its dictionary: streams of
    // /Type /XRef are never encrypted; a /Crypt filter in the stream's own
    // /Filter chooses the crypt filter by its /DecodeParms /Name (default
    // /Identity); /Type /Metadata stays clear when /EncryptMetadata is false;
    // /Type /EmbeddedFile uses /EFF. nullopt when the data stay as written
    // (or, in practice never, when a primitive fails).
    // An object stream's data is decrypted this way before the objects
    // inside it are parsed (those are not encrypted individually).
    std::optional<std::string> decrypt_stream_data(ObjectId id, const Stream& stream) const;
};

// Builds the handler from the /Encrypt dictionary (already resolved) and the
// first string of the trailer's /ID (empty when the trailer has none), and
// authenticates the empty user password.
std::expected<SecurityHandler, CryptFailure> open_with_empty_user_password(const Dictionary& encrypt,
                                                                           std::string_view first_id);

// The first string of the trailer's direct /ID array; empty when missing.
std::string_view first_document_id(const Dictionary& trailer);

// Decrypts, in place, every string and stream data of `object`, which is the
// body of indirect object `id`. Stream data then live in `Stream::owned` and
// `raw` views them. The /Contents string of a signature dictionary
// (/Type /Sig or /DocTimeStamp) stays as written: signatures are not
// encrypted. Streams of /Type /XRef are skipped whole. Returns false when
// something was left as written: nesting deeper than `max_depth` or a
// failing primitive. The caller skips the /Encrypt dictionary itself.
bool decrypt_object(Object& object, ObjectId id, const SecurityHandler& handler,
                    std::uint64_t max_depth = default_max_reference_depth);

// What the rest of the validator needs to know about encryption once the
// document is loaded (`Document::encryption`).
struct EncryptionState {
    bool encrypted = false;   // the trailer had /Encrypt (it is removed when decrypted)
    bool decrypted = false;   // opened with the empty user password; every object decrypted
    std::optional<std::int64_t> permissions;  // /P as written
    std::optional<ObjectId> dictionary_id;    // the /Encrypt dictionary, when indirect
    std::optional<CryptFailure> failure;      // why it could not be opened, or what was left as written
};

}  // namespace vaskel::pdf
