// The standard security handler: key derivation against files qpdf
// encrypted and the rules for which strings and streams are decrypted.
// Decryption of whole documents by the loader is tested end to end in
// test_reader_crypt.cpp.
//
// The fixtures come from one small hand-made PDF (Info /Title "Vaskel crypt
// fixture" as object 2, a content stream as object 5, first /ID
// 00112233445566778899aabbccddeeff) encrypted by qpdf 11.3:
//   qpdf --allow-weak-crypto --object-streams=disable --compress-streams=n
//        --encrypt USER owner BITS [--use-aes=y|n] [--cleartext-metadata]
//        [--force-R5] [--print=none --extract=n] -- plain.pdf out.pdf
// The /Encrypt values and the encrypted title and stream are copied from the
// output; the expected file keys are those of
// `qpdf --show-encryption --show-encryption-key`.

#include "pdf/crypt.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/reader.hpp"

namespace {

using namespace vaskel::pdf;

// One encrypted variant of the same source document: its /Encrypt entries as hex, the file key
// expected from the empty user password, and the encrypted title string and content stream as hex.
struct Fixture {
    const char* name;
    int v;
    int r;
    int length;
    const char* cfm;  // empty: no /CF
    // Written as /Length of the /StdCF crypt filter; it is used only when cfm is not empty.
    int cf_length;
    // When false, encrypt_dictionary adds /EncryptMetadata false; when true, the entry is left
    // out.
    bool encrypt_metadata;
    int p;
    const char* o;
    const char* u;
    const char* oe;
    const char* ue;
    // Hex fields here that are empty are left out of the dictionary. Only the AES-256 rows fill
    // /OE, /UE and /Perms.
    const char* perms;
    const char* key;  // empty: the user password is not empty
    // Empty in the rows that need a user password, since those rows are only expected to fail to
    // open.
    const char* title;
    const char* content;
};

// The first /ID entry that is passed to every open call.
constexpr const char* first_id_hex = "00112233445566778899aabbccddeeff";
constexpr const char* title_plain = "Vaskel crypt fixture";
constexpr const char* content_plain = "BT /F1 12 Tf 10 10 Td (Hello) Tj ET";
// These must match the object numbers used at encryption, because RC4 and AESV2 derive a key per
// object from the object and generation numbers.
constexpr ObjectId title_id{2, 0};
constexpr ObjectId content_id{5, 0};

// Rows cover 40- and 128-bit RC4, AES-128 with and without encrypted metadata, and AES-256 under
// revisions 5 and 6. Four of these are repeated with the user password "user". Row order matters
// to nothing, because fixture looks rows up by name.
const Fixture fixtures[] = {
    {"rc4_40", 1, 2, 40, "", 0, true, -4,
     "c92422687facee686e373f10b5c7d04738053152f7e2ee30e11c69ec442576ab",
     "adb43c8d5c0a904ecd6878928abf0a1ef65fa75e1632b2134005fa3b1d844c68", "", "", "",
     "2111f192e0",
     "8a07acb68b63c26adfd1e76ad9176fb954287e41",
     "bcee49f2cdb82826fd710d485214995ff73e356826a3a942eb71e65df690fddda7647a"},
    {"rc4_128_restricted", 2, 3, 128, "", 0, true, -2072,
     "566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5",
     "979fe3457d4be69cc480b877542d80c20122456a91bae5134273a6db134c87c4", "", "", "",
     "c77c8cf08cbe971eb90abaf74b38ce77",
     "2f0ab74719154ed1d2c08f53ba596ada0a13c014",
     "6515dfaebd4437aa8bd2e2ef49a87a1565ec0160b7b6b71ba16bdf5b8344fa5a6ee70e"},
    {"aes_128", 4, 4, 128, "AESV2", 16, true, -4,
     "566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5",
     "60cb14e897d58381f951427876a780410122456a91bae5134273a6db134c87c4", "", "", "",
     "8307780609c4a1fb1c5420a245859290",
     "5989c281076a8e85b9988282e93f27d4f682041f058b6565ff00ba4afe4c8494415e5797d63161fc68296e5cfb2a3986",
     "77673fc8e6cbb5cfca0e0fc6f26b412de4590207e7fd2dc0054a12c58fa6e92b1106aa7a5b696d7e8e3b641d39f034e8e6dccb3ad9fc8"
     "2906ec41a2a0902a1be"},
    {"aes_128_clear_metadata", 4, 4, 128, "AESV2", 16, false, -4,
     "566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5",
     "f0f7c87fb23817126b08c0e97fa3e2df0122456a91bae5134273a6db134c87c4", "", "", "",
     "e1a57bec99de057e248ea1ff6bc9843c",
     "9f6307539403551fabe32d108b0bc6fd0859dd9c0d07ccecada05a72ee7e98ab660c077d94986372253d8a299c9f4ee8",
     "8ff6f8bd5c509bfa0e986184350ca7be82d0bcdeda4ded9be28c51ba9894b64204484f6e634150a0fab06001d59c7aa16b1e12ed5f6bd65"
     "940ef8e1ae3e77b19"},
    {"aes_256_r6", 5, 6, 256, "AESV3", 32, true, -4,
     "cc3d8fc556a15545c1863985f16f5af3602c1f43d3c528030d83d6bd446c405271a0abe0b84663fcf52a23859504f876",
     "dfe0505f9ff1d48c58f5846db0051da7cbdab75d1d952890b99c270e9026b3c918277e7720362778fb762ca4428abf5a",
     "fe7656519aaffbc6d5c151815b13b804f6a2086169a12cbd92a8715e1ce15042",
     "f68212831720d40e4634d9f2ba2d05e08eb915e765d1394038c320c977a4d565", "01b478d37c8f1f483fb7a67b83a72ed1",
     "3b1a3463bab7e60c5b612f0e8e8cf60fe6b093f066d21458ffb043b511706550",
     "e17eac43f5530d0fec3581c66a42689dcbca7ff94953a6c1daee4444b0b8b6d9a2fda676e1bfb1f2525fc063d1496fab",
     "c41a2421aa711c245d32ea7e978f79f2496cd650edd1989379c091531bde82ac8c00aba63421efca9d04f9107abc016782c7defc9e21bfd"
     "0f9876a543d2341d7"},
    {"aes_256_r5", 5, 5, 256, "AESV3", 32, true, -4,
     "d478b0401a5d85edef0d26016d44960542b98f349e114b103b174243737b6b4f6e400d0bda4336bd011036b166dad9ac",
     "e9d6aadbac0dee7b27a360810956867283d6eabb0de803c2b9a8fcdb326a66f83b113f3f87664b9dd9c18c359933ce69",
     "d7a76a4a13b3964af8f6e5bf3cd1094244625819865c4ff8fb8613934dd2a377",
     "97b44171b3c2d3bbcb3cf6ae983ee7df75816160ea4fee49d7bdbf4a5c9f9739", "853f99037de49a926e286ccb5c4983b7",
     "ee29756e3dba5edfeedb111bfd217ec2e6d172c7731caffcb3b3de8bdb2c26ad",
     "3af9d21543881a2059491b5afcf89e17c5196197c967a0726fa8c7cd1f40f90b96dd1058171919112eb6a6ea7652242b",
     "cd649f06dec16f524bc5535f6e1d72d6c91144757343883916c9f52a94e6b2a2557e77cf595cba5950668e87625eee9813f540387f63248"
     "3ab58efb1ead96bee"},
    // User password "user".
    {"rc4_40_user", 1, 2, 40, "", 0, true, -4,
     "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
     "b1f625689bca1356d125453c43cfa750c0296b5c271c03f1cc359fa658a4fa21", "", "", "", "", "", ""},
    {"aes_128_user", 4, 4, 128, "AESV2", 16, true, -4,
     "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
     "d798239dd347dc3afe3dd10515bb58430122456a91bae5134273a6db134c87c4", "", "", "", "", "", ""},
    {"aes_256_r5_user", 5, 5, 256, "AESV3", 32, true, -4,
     "1edd06cfc4f6fa7db02b6cb202d4f38975ba90cb52790b3b8a9788878c435a0151890c3a5343d3b0d167d641e8c1ca8b",
     "2e61b028118552a46e23f4b0ea98ca2052400e7427f6ff8e5e62a929989bd66fa998071ade58d515b90641ee28601fb1",
     "85437af23ba9c4332a96a2fce01bf157575e7b861873976277a692d75c3b7791",
     "e5fbeb156a2d35f3d4eeb82f72e908abac136b391bc7fecc9f525688a69d7b6f", "946e63e935d743ec7151d43fc0ed7623", "", "",
     ""},
    {"aes_256_r6_user", 5, 6, 256, "AESV3", 32, true, -4,
     "bd4b2c3aa91f214a4437c3fcc6aeb34cff311906c93a786af0f8dbb8a4cf0fd1750685d9999cad22b4e02bf9066366b5",
     "b6006c0182117c4462875e1e61afbc5998fa6a1a3953cec9e10744706110f0f56b7d93a288f37d9c4847eb9a8fd6f812",
     "ebb2b40157c2ae26987ea7b6e900f912adbdb282f1e68f7626723e23b4297dc7",
     "d00dd780ae80e8102bdcf5c3837c76c582d922097add0bfc34b9a73b01ea3c46", "cac983f8417b14a4be03b438d71643c6", "", "",
     ""},
};

// The name must be one of the rows, because there is no not-found result and a miss would
// dereference the end iterator.
const Fixture& fixture(std::string_view name) {
    return *std::find_if(std::begin(fixtures), std::end(fixtures),
                         [name](const Fixture& f) { return f.name == name; });
}

// Turns hex text into bytes two digits at a time. For example, "0aff" gives bytes 10 and 255, an
// odd trailing digit is dropped, an empty input gives an empty string, and a pair that is not hex
// makes std::stoi throw.
std::string unhex(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Inverse of unhex with lower-case digits, so derived keys compare directly with the expected
// text. For example, byte 0xAB gives 0xAB >> 4 = 10, which is 'a', and 0xAB & 15 = 11, which is
// 'b'.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast to unsigned char keeps bytes above 0x7F from shifting to a negative index.
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

Object name(std::string_view text) { return Name{std::string(text)}; }
// Strings are built with the flag set to true, which CryptObjects later reads back as is_hex to
// check that decryption keeps it.
Object str(std::string bytes) { return String{std::move(bytes), true}; }

// Entries are appended in the given order, and a duplicate key is added alongside the earlier one
// rather than replacing it.
Dictionary dict(std::initializer_list<std::pair<const char*, Object>> entries) {
    Dictionary out;
    for (const auto& [key, value] : entries) out.entries.push_back(DictEntry{key, value});
    return out;
}

// Rebuilds a row's /Encrypt dictionary. /Filter /Standard, /V, /R, /Length, /O, /U and /P are
// always present. /OE, /UE and /Perms are added only when given. When the row names a method, a
// /CF holding one /StdCF filter is added and serves both /StmF and /StrF.
Dictionary encrypt_dictionary(const Fixture& f) {
    Dictionary d = dict({{"Filter", name("Standard")},
                         {"V", std::int64_t{f.v}},
                         {"R", std::int64_t{f.r}},
                         {"Length", std::int64_t{f.length}},
                         {"O", str(unhex(f.o))},
                         {"U", str(unhex(f.u))},
                         {"P", std::int64_t{f.p}}});
    for (const auto& [key, value] : {std::pair{"OE", f.oe}, {"UE", f.ue}, {"Perms", f.perms}}) {
        if (*value != '\0') d.entries.push_back({key, str(unhex(value))});
    }
    if (*f.cfm != '\0') {
        const Dictionary std_cf = dict(
            {{"AuthEvent", name("DocOpen")}, {"CFM", name(f.cfm)}, {"Length", std::int64_t{f.cf_length}}});
        d.entries.push_back({"CF", dict({{"StdCF", std_cf}})});
        d.entries.push_back({"StmF", name("StdCF")});
        d.entries.push_back({"StrF", name("StdCF")});
    }
    if (!f.encrypt_metadata) d.entries.push_back({"EncryptMetadata", false});
    return d;
}

// Opens with the empty user password and records a test failure when that is refused. It still
// returns a default handler, so the calling test runs on and fails on its own checks instead of
// stopping.
SecurityHandler open(const Fixture& f) {
    auto handler = open_with_empty_user_password(encrypt_dictionary(f), unhex(first_id_hex));
    EXPECT_TRUE(handler.has_value()) << f.name;
    return handler.value_or(SecurityHandler{});
}

// Builds a stream that has only the given dictionary and raw bytes set.
Stream stream(Dictionary d, std::string_view raw) {
    Stream s;
    s.dict = std::move(d);
    s.raw = raw;
    return s;
}

// Rows that need a user password must fail with PasswordRequired. Every other row must give the
// expected file key and keep /P as permissions. It must also decrypt the title, and decrypt the
// content through both decrypt_stream and decrypt_stream_data with an empty stream dictionary.
TEST(CryptKnownAnswer, EmptyUserPasswordGivesQpdfKeyAndPlaintext) {
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        auto handler = open_with_empty_user_password(encrypt_dictionary(f), unhex(first_id_hex));
        if (*f.key == '\0') {
            ASSERT_FALSE(handler.has_value());
            EXPECT_EQ(handler.error().kind, CryptFailureKind::PasswordRequired);
            continue;
        }
        ASSERT_TRUE(handler.has_value()) << handler.error().message;
        EXPECT_EQ(hex(handler->file_key), f.key);
        EXPECT_EQ(handler->permissions, f.p);
        EXPECT_EQ(handler->decrypt_string(title_id, unhex(f.title)), title_plain);
        const std::string content = unhex(f.content);
        EXPECT_EQ(handler->decrypt_stream(content_id, content), content_plain);
        EXPECT_EQ(handler->decrypt_stream_data(content_id, stream({}, content)), content_plain);
    }
}

// Each case edits a dictionary that opens and expects one failure kind. The kinds are an
// unsupported handler, version or crypt method, a malformed or missing entry, or a dictionary that
// is well formed but whose values no longer authenticate the empty password.
TEST(CryptOpen, ReportsWhyItCannotOpen) {
    using Edit = std::function<void(Dictionary&)>;
    // The key and value are captured by copy, so each edit can sit in the case table and run
    // later.
    const auto set = [](const char* key, Object value) -> Edit {
        return [key, value](Dictionary& d) { d.entries.push_back(DictEntry{key, value}); };
    };
    const auto remove = [](const char* key) -> Edit {
        // Removes every entry with the key, not just the first one.
        return [key](Dictionary& d) { std::erase_if(d.entries, [key](const DictEntry& e) { return e.key == key; }); };
    };
    const struct {
        const char* label;
        const char* fixture;
        Edit edit;
        CryptFailureKind kind;
    } cases[] = {
        {"other handler", "aes_128", set("Filter", name("PubSec")), CryptFailureKind::UnsupportedHandler},
        {"/V 3", "rc4_128_restricted", set("V", std::int64_t{3}), CryptFailureKind::UnsupportedVersion},
        {"/R 7", "aes_256_r6", set("R", std::int64_t{7}), CryptFailureKind::UnsupportedVersion},
        {"unknown /CFM", "aes_128",
         set("CF", dict({{"StdCF", dict({{"CFM", name("ROT13")}})}})), CryptFailureKind::UnsupportedVersion},
        {"no /U", "rc4_40", remove("U"), CryptFailureKind::Malformed},
        {"short /O", "rc4_40", set("O", str("short")), CryptFailureKind::Malformed},
        {"no /P", "aes_128", remove("P"), CryptFailureKind::Malformed},
        {"odd /Length", "rc4_128_restricted", set("Length", std::int64_t{100}), CryptFailureKind::Malformed},
        {"undefined /StmF", "aes_128", set("StmF", name("Missing")), CryptFailureKind::Malformed},
        {"no /UE", "aes_256_r6", remove("UE"), CryptFailureKind::Malformed},
        // /P enters the key of revisions 2 to 4, so a changed value no longer authenticates.
        {"changed /P", "rc4_128_restricted", set("P", std::int64_t{-4}), CryptFailureKind::PasswordRequired},
        {"changed /EncryptMetadata", "aes_128", set("EncryptMetadata", false), CryptFailureKind::PasswordRequired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Dictionary d = encrypt_dictionary(fixture(c.fixture));
        c.edit(d);
        auto handler = open_with_empty_user_password(d, unhex(first_id_hex));
        ASSERT_FALSE(handler.has_value());
        EXPECT_EQ(handler.error().kind, c.kind) << handler.error().message;
    }
    // The first /ID enters the key of revisions 2 to 4 as well.
    EXPECT_FALSE(open_with_empty_user_password(encrypt_dictionary(fixture("rc4_40")), "other id").has_value());
}

// Runs decrypt_object on a stream under each dictionary, using the AES-128 row that leaves
// metadata clear. It checks whether the data was replaced by plaintext or kept as written.
TEST(CryptStreams, DictionaryDecidesWhetherDataIsEncrypted) {
    const std::string content = unhex(fixture("aes_128_clear_metadata").content);
    const Object crypt_identity = dict({{"Name", name("Identity")}});
    const Object crypt_std = dict({{"Name", name("StdCF")}});
    const struct {
        const char* label;
        Dictionary dict;
        bool decrypted;
    } cases[] = {
        {"plain stream", {}, true},
        {"embedded file, /EFF defaults to /StmF", dict({{"Type", name("EmbeddedFile")}}), true},
        {"cross-reference stream", dict({{"Type", name("XRef")}}), false},
        {"metadata with /EncryptMetadata false", dict({{"Type", name("Metadata")}}), false},
        {"own /Crypt filter, default /Identity", dict({{"Filter", name("Crypt")}}), false},
        {"own /Crypt filter /Identity", dict({{"Filter", name("Crypt")}, {"DecodeParms", crypt_identity}}), false},
        {"own /Crypt filter /StdCF after another filter",
         dict({{"Filter", Array{{name("FlateDecode"), name("Crypt")}}},
               {"DecodeParms", Array{{Null{}, crypt_std}}}}),
         true},
        {"own /Crypt filter with an undefined name",
         dict({{"Filter", name("Crypt")}, {"DecodeParms", dict({{"Name", name("Nowhere")}})}}), false},
    };
    const SecurityHandler handler = open(fixture("aes_128_clear_metadata"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Object object = stream(c.dict, content);
        // decrypt_object is expected to return true for every row, including those whose data is
        // left as written.
        EXPECT_TRUE(decrypt_object(object, content_id, handler));
        const Stream& s = *object.as<Stream>();
        EXPECT_EQ(s.raw, c.decrypted ? content_plain : content);
        // Decrypted bytes live in the owned buffer, and raw must point into that buffer. Streams
        // left as written have no owned buffer and keep their original bytes.
        EXPECT_EQ(s.owned != nullptr, c.decrypted);
        if (s.owned) {
            EXPECT_EQ(s.raw.data(), s.owned->data());
        }
    }
    // With /EncryptMetadata true the metadata stream is encrypted like any other.
    const Fixture& encrypted = fixture("aes_128");
    const std::string metadata_content = unhex(encrypted.content);
    // This calls decrypt_stream_data directly with a /Type /Metadata dictionary, rather than going
    // through decrypt_object as the loop above does.
    EXPECT_EQ(open(encrypted).decrypt_stream_data(content_id, stream(dict({{"Type", name("Metadata")}}), metadata_content)),
              content_plain);
}

// Strings inside a nested array of dictionaries are decrypted. In a /Type /Sig dictionary only
// /Contents keeps its bytes, while its other strings are decrypted and keep their hex flag.
TEST(CryptObjects, WalksNestedValuesButNotSignatureContents) {
    const Fixture& f = fixture("rc4_40");
    const SecurityHandler handler = open(f);
    const std::string title = unhex(f.title);
    // Arbitrary bytes that were never encrypted, so any decryption applied to them would show up
    // as a changed value.
    const std::string signature = "\x30\x82\x01\x02";
    Object object = dict({{"Kids", Array{{dict({{"T", str(title)}})}}},
                          {"Sig", dict({{"Type", name("Sig")}, {"Contents", str(signature)}, {"Name", str(title)}})}});
    ASSERT_TRUE(decrypt_object(object, title_id, handler));
    const Dictionary& d = *object.as<Dictionary>();
    EXPECT_EQ(d.get("Kids")->as<Array>()->items[0].as<Dictionary>()->get("T")->as<String>()->bytes, title_plain);
    const Dictionary& sig = *d.get("Sig")->as<Dictionary>();
    EXPECT_EQ(sig.get("Contents")->as<String>()->bytes, signature);
    EXPECT_EQ(sig.get("Name")->as<String>()->bytes, title_plain);
    EXPECT_TRUE(sig.get("Name")->as<String>()->is_hex);

    // Nesting beyond the depth bound is left as written and reported.
    Object deep = Array{{Array{{str(title)}}}};
    // The fourth argument bounds nesting depth, and 1 is too small for a string that sits inside
    // two arrays.
    EXPECT_FALSE(decrypt_object(deep, title_id, handler, 1));
    EXPECT_EQ(deep.as<Array>()->items[0].as<Array>()->items[0].as<String>()->bytes, title);
}

// AES-256-CBC through OpenSSL with padding turned off, so a 16-byte input gives exactly 16 bytes
// of ciphertext. This lets the test end the data with a block that is not PKCS#7 padding.
std::string aes256_cbc_no_padding(std::string_view key, std::string_view iv, std::string_view plain) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // The 16 spare bytes leave room for the most that the final call could add, and the string is
    // trimmed to the bytes actually written afterwards.
    std::string out(plain.size() + 16, '\0');
    int size = 0;
    int final_size = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &size,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + size, &final_size);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<std::size_t>(size + final_size));
    return out;
}

// Every case feeds decrypt_string data that is not clean PKCS#7-padded AES. The first 16 bytes act
// as the IV, and damaged input must give a best-effort result rather than an error.
TEST(CryptAes, ToleratesDamagedData) {
    const Fixture& f = fixture("aes_256_r6");
    const SecurityHandler handler = open(f);
    const std::string iv = "0123456789abcdef";
    // Exactly one AES block. Its last byte, 'X' (88), cannot be a PKCS#7 pad length from 1 to 16,
    // so all 16 bytes must come back.
    const std::string not_padded = "sixteen bytes!!X";
    const std::string title = unhex(f.title);
    const struct {
        const char* label;
        std::string data;
        std::string expected;
    } cases[] = {
        {"padding that is not PKCS#7 is kept", iv + aes256_cbc_no_padding(handler.file_key, iv, not_padded),
         not_padded},
        {"a trailing partial block is ignored", title + "abc", title_plain},
        {"shorter than the IV", "short", ""},
        {"only the IV", iv, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(handler.decrypt_string(title_id, c.data), c.expected);
    }
}

}  // namespace
