// The standard security handler with the empty user password.
//
// Revisions 2 to 4 derive an RC4/AES-128 file key from MD5 of the padded
// password, /O, /P, the first /ID string (and 0xFFFFFFFF when metadata stay
// clear, revision 4), rehashed 50 times from revision 3 on. Each object then
// gets its own key: MD5 of the file key, the object number and generation
// (and "sAlT" for AES). Revisions 5 and 6 keep a 32-byte file key wrapped in
// /UE under a key hashed from the password and the key salt of /U; AES-256
// uses it directly for every object.
//
// RC4 is written here: libcrypto 3 only offers it through its legacy
// provider, which would have to be loaded into process-wide state.

#include "pdf/crypt.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>

namespace vaskel::pdf {
namespace {

// The 32 bytes a password is padded with (revisions 2 to 4).
constexpr std::array<unsigned char, 32> password_padding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

// Views the padding bytes as chars so they can be passed to `digest` and `rc4` and compared with
// `std::string`; the view points into the static array and stays valid for the whole run.
std::string_view padding_view() {
    return {reinterpret_cast<const char*>(password_padding.data()), password_padding.size()};
}

// The deleters let `unique_ptr` free libcrypto contexts on every return path, including each early
// failure return below.
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// libcrypto takes lengths as int; larger inputs go through in chunks.
constexpr std::size_t max_chunk = std::size_t{1} << 30;

// Hashes the parts in order as one concatenated message, so callers never copy their inputs
// together first. The buffer starts at EVP_MAX_MD_SIZE and is cut to the length the final call
// reports, e.g. 16 bytes for MD5 or 48 for SHA-384. Any libcrypto failure yields nullopt rather
// than a partial hash.
std::optional<std::string> digest(const EVP_MD* md, std::initializer_list<std::string_view> parts) {
    MdContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return std::nullopt;
    for (std::string_view part : parts) {
        if (EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1) return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(EVP_MAX_MD_SIZE), '\0');
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// AES-CBC without padding over whole blocks; `encrypt` selects the direction.
// Used with a context the caller keeps when it runs many times (revision 6).
std::optional<std::string> aes_cbc(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, bool encrypt,
                                   std::string_view key, std::string_view iv, std::string_view data) {
    // Rejects a key whose length differs from the cipher's, an IV other than 16 bytes, and data
    // that is not whole blocks, because padding is switched off below and such input could not be
    // processed.
    if (static_cast<int>(key.size()) != EVP_CIPHER_get_key_length(cipher) || iv.size() != 16 ||
        data.size() % 16 != 0) {
        return std::nullopt;
    }
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* iv_bytes = reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex(context, cipher, nullptr, key_bytes, iv_bytes, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
        return std::nullopt;
    }
    // One spare block of room for the final call; with padding off it writes nothing, and `out` is
    // trimmed to the bytes actually written.
    std::string out(data.size() + 16, '\0');
    std::size_t written = 0;
    // Each update gets at most `max_chunk` bytes so the length fits in an int; 2^30 is a multiple
    // of 16, so every chunk but the last is whole blocks.
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t chunk = std::min(max_chunk, data.size() - at);
        int size = 0;
        if (EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(out.data() + written), &size,
                             reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<int>(chunk)) != 1) {
            return std::nullopt;
        }
        written += static_cast<std::size_t>(size);
        at += chunk;
    }
    int size = 0;
    if (EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char*>(out.data() + written), &size) != 1) {
        return std::nullopt;
    }
    written += static_cast<std::size_t>(size);
    out.resize(written);
    return out;
}

// One-shot form that creates and frees its own context on each call.
std::optional<std::string> aes_cbc(const EVP_CIPHER* cipher, bool encrypt, std::string_view key, std::string_view iv,
                                   std::string_view data) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    return aes_cbc(context.get(), cipher, encrypt, key, iv, data);
}

// Any key size other than 32 selects AES-128; `aes_cbc` then rejects a key that is not 16 bytes.
const EVP_CIPHER* aes_cipher(std::size_t key_size) {
    return key_size == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
}

// Key scheduling permutes the 256-byte state with the key bytes repeated cyclically; the output
// loop then XORs each data byte with the next keystream byte, so the same call both encrypts and
// decrypts. The unsigned char indices wrap at 256 by themselves. An empty key skips scheduling and
// leaves the identity permutation, avoiding the division by zero in `i % key.size()`.
std::string rc4(std::string_view key, std::string_view data) {
    std::array<unsigned char, 256> state{};
    for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<unsigned char>(i);
    if (!key.empty()) {
        unsigned char j = 0;
        for (std::size_t i = 0; i < state.size(); ++i) {
            j = static_cast<unsigned char>(j + state[i] + static_cast<unsigned char>(key[i % key.size()]));
            std::swap(state[i], state[j]);
        }
    }
    std::string out(data.size(), '\0');
    unsigned char i = 0;
    unsigned char j = 0;
    for (std::size_t n = 0; n < data.size(); ++n) {
        i = static_cast<unsigned char>(i + 1);
        j = static_cast<unsigned char>(j + state[i]);
        std::swap(state[i], state[j]);
        const unsigned char k = state[static_cast<unsigned char>(state[i] + state[j])];
        out[n] = static_cast<char>(static_cast<unsigned char>(data[n]) ^ k);
    }
    return out;
}

// AES data: a 16-byte IV, then whole blocks ending in PKCS#7 padding. Files
// in the wild carry partial trailing blocks and broken padding; we decrypt
// what is whole and keep padding we cannot recognise.
std::optional<std::string> aes_decrypt_object_data(std::string_view key, std::string_view data) {
    // Too short to hold even the IV: treated as no data, an empty plaintext rather than a failure.
    if (data.size() < 16) return std::string();
    const std::string_view iv = data.substr(0, 16);
    std::string_view body = data.substr(16);
    // Drops a trailing partial block, e.g. 16 + 37 bytes leave a 32-byte body, so the cipher only
    // sees whole blocks.
    body = body.substr(0, body.size() - body.size() % 16);
    if (body.empty()) return std::string();
    std::optional<std::string> plain = aes_cbc(aes_cipher(key.size()), false, key, iv, body);
    if (!plain) return std::nullopt;
    // Padding is stripped only when the last byte n is 1 to 16 and the last n bytes all equal n;
    // `plain` has at least one block here, so the tail always fits.
    const auto pad = static_cast<unsigned char>(plain->back());
    if (pad >= 1 && pad <= 16) {
        const std::string_view tail = std::string_view(*plain).substr(plain->size() - pad);
        if (std::all_of(tail.begin(), tail.end(), [pad](char c) { return static_cast<unsigned char>(c) == pad; })) {
            plain->resize(plain->size() - pad);
        }
    }
    return plain;
}

// A null pointer and a non-integer object both give nullopt, so callers treat a missing entry and
// a mistyped one alike.
std::optional<std::int64_t> integer(const Object* object) {
    if (object == nullptr) return std::nullopt;
    if (const auto* value = object->as<std::int64_t>()) return *value;
    return std::nullopt;
}

const std::string* string_bytes(const Object* object) {
    if (object == nullptr) return nullptr;
    if (const auto* value = object->as<String>()) return &value->bytes;
    return nullptr;
}

std::unexpected<CryptFailure> fail(CryptFailureKind kind, std::string message) {
    return std::unexpected(CryptFailure{kind, std::move(message)});
}

std::unexpected<CryptFailure> primitive_failure() {
    return fail(CryptFailureKind::Primitive, "a cryptographic primitive failed");
}

// Revisions 2 to 4: the file key from the (empty) password.
std::optional<std::string> rc4_file_key(std::string_view o, std::uint32_t p, std::string_view first_id,
                                        bool encrypt_metadata, int revision, std::size_t key_size) {
    // /P is hashed as four bytes, low byte first; the caller has already reduced it to its low 32
    // bits.
    const std::array<char, 4> p_bytes = {static_cast<char>(p & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                                         static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 24) & 0xFF)};
    const std::string_view p_view(p_bytes.data(), p_bytes.size());
    const std::string_view metadata_marker = "\xFF\xFF\xFF\xFF";
    // The four-byte marker is appended only from revision 4 on with /EncryptMetadata false; /O
    // contributes only its first 32 bytes.
    std::optional<std::string> hash =
        (revision >= 4 && !encrypt_metadata)
            ? digest(EVP_md5(), {padding_view(), o.substr(0, 32), p_view, first_id, metadata_marker})
            : digest(EVP_md5(), {padding_view(), o.substr(0, 32), p_view, first_id});
    if (!hash) return std::nullopt;
    // From revision 3, fifty further MD5 rounds, each over the first `key_size` bytes of the
    // previous hash; the caller limits `key_size` to 16, the MD5 length.
    if (revision >= 3) {
        for (int round = 0; round < 50; ++round) {
            hash = digest(EVP_md5(), {std::string_view(*hash).substr(0, key_size)});
            if (!hash) return std::nullopt;
        }
    }
    // Cuts the 16-byte hash to the key length, e.g. a 40-bit /Length gives a 5-byte file key.
    hash->resize(key_size);
    return hash;
}

// Revisions 2 to 4: the /U value the empty password produces, compared in
// full for revision 2 and on its first 16 bytes from revision 3 on.
std::optional<bool> rc4_user_matches(std::string_view key, std::string_view u, std::string_view first_id,
                                     int revision) {
    // Revision 2: RC4 of the padding under the file key must equal the first 32 bytes of /U.
    if (revision == 2) return rc4(key, padding_view()) == u.substr(0, 32);
    // Revisions 3 and 4: MD5 of the padding and first /ID, encrypted under the file key, then 19
    // more RC4 passes, each keyed with every file-key byte XORed with the pass number 1 to 19.
    std::optional<std::string> hash = digest(EVP_md5(), {padding_view(), first_id});
    if (!hash) return std::nullopt;
    std::string value = rc4(key, *hash);
    std::string round_key(key);
    for (int round = 1; round <= 19; ++round) {
        for (std::size_t i = 0; i < key.size(); ++i) {
            round_key[i] = static_cast<char>(static_cast<unsigned char>(key[i]) ^ round);
        }
        value = rc4(round_key, value);
    }
    return value == u.substr(0, 16);
}

// Revision 6: SHA-256 of password, salt and user data, then rounds of
// AES-128 over 64 repetitions of (password, hash, user data), each round
// hashed with SHA-256, -384 or -512 chosen by the sum of the first 16
// encrypted bytes modulo 3; at least 64 rounds, ending once the last byte of
// the round's output is at most the round count minus 32.
std::optional<std::string> revision6_hash(std::string_view password, std::string_view salt, std::string_view udata) {
    // The first `k` is SHA-256 of password, salt and user data; each round uses its first 16 bytes
    // as the AES key and the next 16 as the IV, which SHA-256, -384 and -512 can all supply.
    std::optional<std::string> k = digest(EVP_sha256(), {password, salt, udata});
    if (!k) return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    std::string block;
    for (unsigned round = 0;;) {
        block.clear();
        // Sixty-four copies keep the block a whole number of AES blocks whatever the part lengths,
        // e.g. 64 × 32 = 2048 bytes in the first round when password and user data are empty.
        for (int copy = 0; copy < 64; ++copy) {
            block.append(password);
            block.append(*k);
            block.append(udata);
        }
        const std::string_view kv(*k);
        std::optional<std::string> e =
            aes_cbc(context.get(), EVP_aes_128_cbc(), true, kv.substr(0, 16), kv.substr(16, 16), block);
        if (!e || e->size() < 16) return std::nullopt;
        unsigned sum = 0;
        // The sum of the first 16 encrypted bytes, taken modulo 3, chooses the next round's hash.
        for (std::size_t i = 0; i < 16; ++i) sum += static_cast<unsigned char>((*e)[i]);
        const EVP_MD* md = sum % 3 == 0 ? EVP_sha256() : sum % 3 == 1 ? EVP_sha384() : EVP_sha512();
        k = digest(md, {*e});
        if (!k) return std::nullopt;
        ++round;
        // The counter is raised before the test, so at least 64 rounds run; at round 64 the loop
        // stops only if the last encrypted byte is 32 or less, otherwise it goes on until that
        // byte plus 32 is at most the round count.
        if (round >= 64 && static_cast<unsigned char>(e->back()) + 32u <= round) break;
    }
    // Only the first 32 bytes form the result, whichever hash ran last.
    k->resize(32);
    return k;
}

// A missing /CFM or /None means no encryption; an unrecognised name gives nullopt, which the
// caller reports as unsupported.
std::optional<CryptMethod> method_of_cfm(const Object* cfm) {
    if (cfm == nullptr || cfm->is_name("None")) return CryptMethod::Identity;
    if (cfm->is_name("V2")) return CryptMethod::Rc4;
    if (cfm->is_name("AESV2")) return CryptMethod::Aes128;
    if (cfm->is_name("AESV3")) return CryptMethod::Aes256;
    return std::nullopt;
}

// A dictionary's /Type is `type`.
bool has_type(const Dictionary& dict, std::string_view type) {
    const Object* value = dict.get("Type");
    return value != nullptr && value->is_name(type);
}

// The crypt filter a stream's own /Filter chain names: the /Name of the
// /DecodeParms that belongs to its /Crypt filter, /Identity by default.
// nullopt when the chain has no /Crypt filter.
std::optional<std::string> stream_crypt_filter_name(const Dictionary& dict) {
    const Object* filter = dict.get("Filter");
    const Object* parms = dict.get("DecodeParms");
    if (filter == nullptr) return std::nullopt;
    const Object* crypt_parms = nullptr;
    // A lone /Crypt filter: /DecodeParms is its dictionary, or its first item when an array is
    // given.
    if (filter->is_name("Crypt")) {
        crypt_parms = parms;
        if (const auto* list = parms != nullptr ? parms->as<Array>() : nullptr) {
            crypt_parms = list->items.empty() ? nullptr : &list->items.front();
        }
    } else if (const auto* filters = filter->as<Array>()) {
        // Only the first /Crypt in the array counts, and its parameters are matched by position,
        // e.g. [/FlateDecode /Crypt] takes item 1 of a /DecodeParms array.
        const auto found = std::find_if(filters->items.begin(), filters->items.end(),
                                        [](const Object& item) { return item.is_name("Crypt"); });
        if (found == filters->items.end()) return std::nullopt;
        const auto index = static_cast<std::size_t>(found - filters->items.begin());
        if (const auto* list = parms != nullptr ? parms->as<Array>() : nullptr) {
            if (index < list->items.size()) crypt_parms = &list->items[index];
        }
    } else {
        return std::nullopt;
    }
    const auto* parms_dict = crypt_parms != nullptr ? crypt_parms->as<Dictionary>() : nullptr;
    const Object* name = parms_dict != nullptr ? parms_dict->get("Name") : nullptr;
    // A /Name that is missing or not a name falls back to Identity.
    if (name != nullptr && name->is<Name>()) return name->as<Name>()->bytes;
    return std::string("Identity");
}

// Walks an object tree in place, decrypting each string and stream body with the one object id it
// was built with. `complete` turns false when a string fails or the depth limit is passed, but the
// walk carries on with the remaining items. `handler` is held by reference and must outlive the
// walk.
struct ObjectDecryptor {
    ObjectId id;
    const SecurityHandler& handler;
    std::uint64_t max_depth;
    bool complete = true;

    // On failure the string keeps its encrypted bytes.
    void string(String& value) {
        std::optional<std::string> plain = handler.decrypt_string(id, value.bytes);
        if (plain) {
            value.bytes = std::move(*plain);
        } else {
            complete = false;
        }
    }

    void dictionary(Dictionary& dict, std::uint64_t depth) {
        // Signatures cover the file's bytes as written; their /Contents is
        // never encrypted.
        const bool signature = has_type(dict, "Sig") || has_type(dict, "DocTimeStamp");
        for (DictEntry& entry : dict.entries) {
            // Only a string /Contents is skipped; any other /Contents value is still walked.
            if (signature && entry.key == "Contents" && entry.value.is<String>()) continue;
            walk(entry.value, depth + 1);
        }
    }

    void walk(Object& object, std::uint64_t depth) {
        // Past the limit the subtree is left as it is and the result is marked incomplete.
        if (depth > max_depth) {
            complete = false;
            return;
        }
        if (auto* value = object.as<String>()) {
            string(*value);
        } else if (auto* array = object.as<Array>()) {
            for (Object& item : array->items) walk(item, depth + 1);
        } else if (auto* dict = object.as<Dictionary>()) {
            dictionary(*dict, depth);
        } else if (auto* stream = object.as<Stream>()) {
            // Cross-reference streams are left untouched, dictionary and data alike.
            if (has_type(stream->dict, "XRef")) return;
            dictionary(stream->dict, depth);
            // When no decryption applies or it fails, `raw` keeps the original bytes.
            std::optional<std::string> plain = handler.decrypt_stream_data(id, *stream);
            if (plain) {
                // The plaintext goes into shared ownership first, so the buffer `raw` is set from
                // stays at the address `owned` then keeps alive.
                auto owned = std::make_shared<const std::string>(std::move(*plain));
                stream->raw = *owned;
                stream->owned = std::move(owned);
            }
        }
    }
};

}  // namespace

std::optional<CryptMethod> SecurityHandler::method_named(std::string_view name) const {
    // Identity always resolves, even without a /CF entry of that name.
    if (name == "Identity") return CryptMethod::Identity;
    // The last definition of a name wins, as with any repeated key.
    for (auto it = crypt_filters.rbegin(); it != crypt_filters.rend(); ++it) {
        if (it->first == name) return it->second;
    }
    return std::nullopt;
}

// Identity returns a copy and AES-256 uses the file key directly; RC4 and AES-128 fall through to
// the per-object key below.
std::optional<std::string> SecurityHandler::decrypt(CryptMethod method, ObjectId id, std::string_view data) const {
    switch (method) {
        case CryptMethod::Identity:
            return std::string(data);
        case CryptMethod::Aes256:
            return aes_decrypt_object_data(file_key, data);
        case CryptMethod::Rc4:
        case CryptMethod::Aes128:
            break;
    }
    // The per-object key: MD5 of the file key, the low three bytes of the
    // object number and the low two of the generation, little-endian, and
    // "sAlT" for AES; its first n + 5 bytes, at most 16.
    const std::array<char, 5> id_bytes = {
        static_cast<char>(id.number & 0xFF), static_cast<char>((id.number >> 8) & 0xFF),
        static_cast<char>((id.number >> 16) & 0xFF), static_cast<char>(id.generation & 0xFF),
        static_cast<char>((id.generation >> 8) & 0xFF)};
    const std::string_view id_view(id_bytes.data(), id_bytes.size());
    const bool aes = method == CryptMethod::Aes128;
    std::optional<std::string> key =
        aes ? digest(EVP_md5(), {file_key, id_view, "sAlT"}) : digest(EVP_md5(), {file_key, id_view});
    if (!key) return std::nullopt;
    // E.g. a 5-byte (40-bit) file key gives a 10-byte object key; a 16-byte file key is capped at
    // 16.
    key->resize(std::min<std::size_t>(file_key.size() + 5, 16));
    if (!aes) return rc4(*key, data);
    // AES-128 needs a 16-byte key; shorter file keys (below 88 bits) cannot
    // make one.
    if (key->size() != 16) return std::nullopt;
    return aes_decrypt_object_data(*key, data);
}

// Uses /StrF's method, which may be Identity and then yields an unchanged copy.
std::optional<std::string> SecurityHandler::decrypt_string(ObjectId id, std::string_view data) const {
    return decrypt(string_method, id, data);
}

std::optional<std::string> SecurityHandler::decrypt_stream(ObjectId id, std::string_view data,
                                                           std::string_view filter_name) const {
    // An empty filter name selects the default stream method; otherwise the name must be a /CF
    // entry or Identity. Identity and unknown names give nullopt, and the caller keeps the raw
    // bytes.
    const std::optional<CryptMethod> method = filter_name.empty() ? stream_method : method_named(filter_name);
    if (!method || *method == CryptMethod::Identity) return std::nullopt;
    return decrypt(*method, id, data);
}

// The checks run in order: cross-reference streams never decrypt; a /Crypt filter on the stream
// overrides every default; metadata stays clear under /V 4 and up when /EncryptMetadata is false;
// embedded files use /EFF's method; all else uses /StmF's.
std::optional<std::string> SecurityHandler::decrypt_stream_data(ObjectId id, const Stream& stream) const {
    const Dictionary& dict = stream.dict;
    if (has_type(dict, "XRef")) return std::nullopt;
    if (const std::optional<std::string> name = stream_crypt_filter_name(dict)) {
        // An empty /Name is refused here, since `decrypt_stream` reads an empty filter name as the
        // default stream method.
        if (name->empty()) return std::nullopt;
        return decrypt_stream(id, stream.raw, *name);
    }
    if (version >= 4 && !encrypt_metadata && has_type(dict, "Metadata")) return std::nullopt;
    if (has_type(dict, "EmbeddedFile")) {
        if (embedded_file_method == CryptMethod::Identity) return std::nullopt;
        return decrypt(embedded_file_method, id, stream.raw);
    }
    return decrypt_stream(id, stream.raw);
}

// Checks /Filter, /V and /R, builds the crypt filter table and default methods, then tests the
// empty password against /U before storing the file key; each failed check returns a CryptFailure
// of its own kind.
std::expected<SecurityHandler, CryptFailure> open_with_empty_user_password(const Dictionary& encrypt,
                                                                           std::string_view first_id) {
    const Object* filter = encrypt.get("Filter");
    if (filter == nullptr || !filter->is_name("Standard")) {
        return fail(CryptFailureKind::UnsupportedHandler, "the security handler is not /Standard");
    }
    SecurityHandler handler;
    const std::optional<std::int64_t> v = integer(encrypt.get("V"));
    const std::optional<std::int64_t> r = integer(encrypt.get("R"));
    if (!v || !r) return fail(CryptFailureKind::Malformed, "/V or /R is missing");
    // E.g. /V 4 with /R 3 passes and /V 5 with /R 4 does not.
    const bool rc4_family = (*v == 1 || *v == 2 || *v == 4) && *r >= 2 && *r <= 4;
    const bool aes256_family = *v == 5 && (*r == 5 || *r == 6);
    if (!rc4_family && !aes256_family) {
        return fail(CryptFailureKind::UnsupportedVersion, "unsupported /V and /R combination");
    }
    handler.version = static_cast<int>(*v);
    handler.revision = static_cast<int>(*r);
    handler.permissions = integer(encrypt.get("P"));
    // A /EncryptMetadata that is not a boolean leaves the handler's default in place.
    if (const Object* flag = encrypt.get("EncryptMetadata")) {
        if (const auto* value = flag->as<bool>()) handler.encrypt_metadata = *value;
    }

    // Crypt filters: /V 4 and 5 name them; earlier versions use RC4 for all.
    if (handler.version >= 4) {
        if (const Object* cf = encrypt.get("CF")) {
            const auto* filters = cf->as<Dictionary>();
            if (filters == nullptr) return fail(CryptFailureKind::Malformed, "/CF is not a dictionary");
            // Each /CF entry must be a dictionary with a known /CFM; entries keep file order, so
            // `method_named` finds the last of a repeated name.
            for (const DictEntry& entry : filters->entries) {
                const auto* definition = entry.value.as<Dictionary>();
                if (definition == nullptr) return fail(CryptFailureKind::Malformed, "a /CF entry is not a dictionary");
                const std::optional<CryptMethod> method = method_of_cfm(definition->get("CFM"));
                if (!method) return fail(CryptFailureKind::UnsupportedVersion, "unsupported /CFM");
                handler.crypt_filters.emplace_back(entry.key, *method);
            }
        }
        // An absent key takes the fallback; a value that is not a name, or names no crypt filter,
        // gives nullopt.
        const auto named = [&](std::string_view key, CryptMethod fallback) -> std::optional<CryptMethod> {
            const Object* value = encrypt.get(key);
            if (value == nullptr) return fallback;
            if (!value->is<Name>()) return std::nullopt;
            return handler.method_named(value->as<Name>()->bytes);
        };
        const std::optional<CryptMethod> strings = named("StrF", CryptMethod::Identity);
        const std::optional<CryptMethod> streams = named("StmF", CryptMethod::Identity);
        if (!strings || !streams) return fail(CryptFailureKind::Malformed, "/StrF or /StmF names no crypt filter");
        // /EFF defaults to whatever /StmF resolved to.
        const std::optional<CryptMethod> embedded = named("EFF", *streams);
        if (!embedded) return fail(CryptFailureKind::Malformed, "/EFF names no crypt filter");
        handler.string_method = *strings;
        handler.stream_method = *streams;
        handler.embedded_file_method = *embedded;
    } else {
        handler.string_method = CryptMethod::Rc4;
        handler.stream_method = CryptMethod::Rc4;
        handler.embedded_file_method = CryptMethod::Rc4;
    }

    const std::string* o = string_bytes(encrypt.get("O"));
    const std::string* u = string_bytes(encrypt.get("U"));
    if (o == nullptr || u == nullptr) return fail(CryptFailureKind::Malformed, "/O or /U is missing");

    // Revisions 5 and 6 need neither /O's length nor /Length; the empty password is checked
    // against the hash held in /U.
    if (aes256_family) {
        const std::string* ue = string_bytes(encrypt.get("UE"));
        if (u->size() < 48 || ue == nullptr || ue->size() < 32) {
            return fail(CryptFailureKind::Malformed, "/U or /UE is too short");
        }
        // /U: 32 bytes of hash, 8 of validation salt, 8 of key salt.
        const std::string_view uv(*u);
        const std::string_view validation_salt = uv.substr(32, 8);
        const std::string_view key_salt = uv.substr(40, 8);
        // Password and user data are both empty: revision 5 hashes just the salt with SHA-256,
        // revision 6 runs the iterated hash.
        std::optional<std::string> check = handler.revision == 5
                                               ? digest(EVP_sha256(), {validation_salt})
                                               : revision6_hash({}, validation_salt, {});
        if (!check) return primitive_failure();
        if (*check != uv.substr(0, 32)) {
            return fail(CryptFailureKind::PasswordRequired, "the document needs a user password");
        }
        std::optional<std::string> intermediate =
            handler.revision == 5 ? digest(EVP_sha256(), {key_salt}) : revision6_hash({}, key_salt, {});
        if (!intermediate) return primitive_failure();
        const std::string zero_iv(16, '\0');
        // The file key is the first 32 bytes of /UE, two whole blocks, decrypted with AES-256-CBC
        // under the 32-byte hash and a zero IV.
        std::optional<std::string> key =
            aes_cbc(EVP_aes_256_cbc(), false, *intermediate, zero_iv, std::string_view(*ue).substr(0, 32));
        if (!key) return primitive_failure();
        handler.file_key = std::move(*key);
        return handler;
    }

    // The RC4-family path needs 32 bytes of /O and of /U, and a /P.
    if (o->size() < 32 || u->size() < 32) return fail(CryptFailureKind::Malformed, "/O or /U is too short");
    if (!handler.permissions) return fail(CryptFailureKind::Malformed, "/P is missing");
    std::size_t key_size = 5;
    if (handler.version >= 2) {
        // /Length in bits, 40 to 128 in steps of 8; /V 4 defaults to 128.
        const std::optional<std::int64_t> length = integer(encrypt.get("Length"));
        // E.g. /V 2 without /Length gives 40 bits, a 5-byte key; /Length 128 gives 16 bytes. /V 1
        // always keeps 5.
        const std::int64_t bits = length ? *length : (handler.version == 4 ? 128 : 40);
        if (bits < 40 || bits > 128 || bits % 8 != 0) return fail(CryptFailureKind::Malformed, "invalid /Length");
        key_size = static_cast<std::size_t>(bits / 8);
    }
    // Reports whether any default method or any crypt filter maps to the given method.
    const auto uses = [&](CryptMethod method) {
        return handler.string_method == method || handler.stream_method == method ||
               handler.embedded_file_method == method ||
               std::any_of(handler.crypt_filters.begin(), handler.crypt_filters.end(),
                           [method](const auto& entry) { return entry.second == method; });
    };
    // AESV3 belongs to /V 5, which returned above; AESV2 needs a 16-byte object key, so the file
    // key must be at least 11 bytes, the same limit `decrypt` enforces.
    if (uses(CryptMethod::Aes256)) return fail(CryptFailureKind::Malformed, "AESV3 needs /V 5");
    if (uses(CryptMethod::Aes128) && key_size < 11) return fail(CryptFailureKind::Malformed, "AESV2 needs a longer key");
    std::optional<std::string> key =
        rc4_file_key(*o, static_cast<std::uint32_t>(static_cast<std::uint64_t>(*handler.permissions)), first_id,
                     handler.encrypt_metadata, handler.revision, key_size);
    if (!key) return primitive_failure();
    const std::optional<bool> matches = rc4_user_matches(*key, *u, first_id, handler.revision);
    if (!matches) return primitive_failure();
    if (!*matches) return fail(CryptFailureKind::PasswordRequired, "the document needs a user password");
    handler.file_key = std::move(*key);
    return handler;
}

// Empty when /ID is missing, not an array, empty, or has a non-string first item, so key
// derivation then hashes no /ID bytes; the view points into the trailer, which must outlive it.
std::string_view first_document_id(const Dictionary& trailer) {
    const Object* id = trailer.get("ID");
    const auto* list = id != nullptr ? id->as<Array>() : nullptr;
    if (list == nullptr || list->items.empty()) return {};
    const std::string* first = string_bytes(&list->items.front());
    return first != nullptr ? std::string_view(*first) : std::string_view();
}

// Decrypts the object in place from depth 0 and reports false when any part was left encrypted by
// a failure or the depth limit.
bool decrypt_object(Object& object, ObjectId id, const SecurityHandler& handler, std::uint64_t max_depth) {
    ObjectDecryptor decryptor{id, handler, max_depth};
    decryptor.walk(object, 0);
    return decryptor.complete;
}

}  // namespace vaskel::pdf
