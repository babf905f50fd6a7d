/*
 * Verifies CRX3 packages and returns their ZIP part. verifiedArchivePart checks the fixed prefix
 * and the header size, then splits the header with fields and field. Both read protobuf wire
 * format through ByteReader, which throws the truncation error on any read past the end. It
 * matches the crx id in the signed data against the listing id, hashes the signed bytes, and
 * requires a valid signature from both the extension's key and the accepted store key. The SHA-256
 * and hex helpers also back digest.
 */
#include "extensions/ChromeWebStore.h"

#include <array>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "extensions/ChromeWebStoreFormat.h"
#include "webext/WebExtensionContext.h"

namespace ChromeWebStore {

namespace {

// Four bytes of magic, four of version and four of little-endian header length.
constexpr std::size_t prefixSize = 12;
constexpr std::size_t maximumHeaderSize = 1'048'576;
constexpr char magicAndVersion[8] = {'C', 'r', '2', '4', 3, 0, 0, 0};
constexpr char zipSignature[4] = {'P', 'K', 3, 4};
// Sixteen bytes including the trailing zero; the digest update passes sizeof, so that zero is
// hashed too.
constexpr char signedDataContext[16] = "CRX3 SignedData"; // the terminating zero byte included

constexpr const char* truncatedData = "Truncated CRX3 signature data.";
constexpr const char* otherListing = "The signed package belongs to a different Chrome Web Store listing.";

// Reads the first four bytes as little-endian: bytes 10 00 00 00 give 16.
std::uint32_t littleEndian32(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return at(0) | at(1) << 8 | at(2) << 16 | at(3) << 24;
}

// Owns the OpenSSL context, so it is freed when any step throws. OpenSSL failures surface as
// std::bad_alloc, which download turns into its unavailable error.
struct DigestContext {
    DigestContext() : context(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    void update(std::string_view bytes) {
        if (EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
            throw std::bad_alloc();
    }
    std::string finish() {
        std::string out(32, '\0');
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1 ||
            size != 32)
            throw std::bad_alloc();
        return out;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context;
};

std::string sha256(std::string_view bytes) {
    DigestContext context;
    context.update(bytes);
    return context.finish();
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

} // namespace

platform::Error error(const std::string& message) {
    return platform::Error(errorDomain, message);
}

std::string digest(std::string_view bytes) {
    return hex(sha256(bytes));
}

bool validID(std::string_view text) {
    return webext::isStoreIdentifier(text);
}

// Maps each half-byte to a letter from a to p, high half first: byte 0x0F gives "ap", so a 16-byte
// crx id becomes 32 letters to compare with the listing id.
std::string idLetters(std::string_view crxID) {
    std::string out;
    out.reserve(crxID.size() * 2);
    for (unsigned char byte : crxID) {
        out.push_back(static_cast<char>('a' + (byte >> 4)));
        out.push_back(static_cast<char>('a' + (byte & 0x0F)));
    }
    return out;
}

std::uint8_t ByteReader::byte() {
    if (position_ >= bytes_.size())
        throw error(truncatedData);
    return static_cast<std::uint8_t>(bytes_[position_++]);
}

// The 64-bit count is compared with what remains before the cast, so a huge count cannot wrap into
// a small size.
std::string_view ByteReader::take(std::uint64_t count) {
    if (count > remaining())
        throw error(truncatedData);
    auto out = bytes_.substr(position_, static_cast<std::size_t>(count));
    position_ += static_cast<std::size_t>(count);
    return out;
}

// Takes seven bits per byte, low group first, while the top bit is set: bytes AC 02 give 0x2C | 2
// << 7 = 300. At shift 63 only one more bit fits in 64, so a tenth byte above 1 is rejected.
std::uint64_t ByteReader::varint() {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        std::uint8_t next = byte();
        if (shift == 63 && next > 1)
            throw error("Invalid CRX3 number.");
        value |= static_cast<std::uint64_t>(next & 0x7F) << shift;
        if (!(next & 0x80))
            return value;
    }
    // Unreachable: the tenth byte is 0 or 1, so its top bit is clear.
    throw error("Invalid CRX3 number.");
}

// A tag byte comes first, then a length. A length byte below 0x80 is the length itself; otherwise
// its low bits count 1 to 4 big-endian length bytes, so 82 01 00 gives 256.
std::string_view ByteReader::der(std::uint8_t tag) {
    if (byte() != tag)
        throw error("Invalid key encoding.");
    std::uint64_t length = byte();
    if (length >= 0x80) {
        unsigned count = static_cast<unsigned>(length & 0x7F);
        if (count < 1 || count > 4)
            throw error("Invalid key length.");
        length = 0;
        for (unsigned i = 0; i < count; ++i)
            length = length << 8 | byte();
    }
    return take(length);
}

// Each key is field number << 3 | wire type, so key 0x12 is field 2 of type 2; keys below 8 carry
// field number 0. Varint, 64-bit and 32-bit fields are skipped. Only length-delimited fields are
// kept, as views into message.
FieldList fields(std::string_view message) {
    FieldList list;
    ByteReader reader(message);
    while (!reader.atEnd()) {
        std::uint64_t key = reader.varint();
        if (key < 8)
            throw error("Invalid CRX3 field.");
        std::uint64_t number = key >> 3;
        switch (key & 7) {
        case 0:
            reader.varint();
            break;
        case 1:
            reader.take(8);
            break;
        case 5:
            reader.take(4);
            break;
        case 2: {
            std::uint64_t length = reader.varint();
            if (length > reader.remaining())
                throw error("Truncated CRX3 field.");
            list.emplace_back(number, reader.take(length));
            break;
        }
        default:
            throw error("Unsupported CRX3 field.");
        }
    }
    return list;
}

// A field that appears twice gives nullopt just like a missing one, so a duplicate cannot supply a
// second value.
std::optional<std::string_view> field(std::uint64_t number, const FieldList& list) {
    std::optional<std::string_view> found;
    for (const auto& [n, content] : list) {
        if (n != number)
            continue;
        if (found)
            return std::nullopt;
        found = content;
    }
    return found;
}

std::string verifiedArchive(std::string_view package, std::string_view id) {
    return std::string(verifiedArchivePart(package, id, storeKeyDigest()));
}

std::string_view verifiedArchivePart(std::string_view package, std::string_view id) {
    return verifiedArchivePart(package, id, storeKeyDigest());
}

std::string verifiedArchive(std::string_view package, std::string_view id,
                            std::string_view acceptedStoreKeyDigest) {
    return std::string(verifiedArchivePart(package, id, acceptedStoreKeyDigest));
}

std::string_view verifiedArchivePart(std::string_view package, std::string_view id,
                                     std::string_view acceptedStoreKeyDigest) {
    // The package must hold at least one byte past the 12-byte prefix and stay within the 64 MiB
    // cap.
    if (!validID(id) || package.size() < prefixSize + 1 || package.size() > maximumPackageSize)
        throw error("Invalid Chrome Web Store CRX3 package.");
    if (std::memcmp(package.data(), magicAndVersion, sizeof magicAndVersion) != 0)
        throw error("Invalid Chrome Web Store CRX3 package.");
    // The package is at most 64 MiB, so these sizes cannot overflow.
    std::size_t headerSize = littleEndian32(package.substr(8, 4));
    // The >= test leaves at least one byte after the header for the archive.
    if (headerSize < 1 || headerSize > maximumHeaderSize || headerSize >= package.size() - prefixSize)
        throw error("Invalid CRX3 header size.");

    FieldList header = fields(package.substr(prefixSize, headerSize));
    // Field 10000 holds the signed data. Without it, or without a 16-byte crx id in its field 1
    // whose idLetters equal id, the package counts as another listing's.
    auto signedData = field(10000, header);
    if (!signedData)
        throw error(otherListing);
    auto crxID = field(1, fields(*signedData));
    if (!crxID || crxID->size() != 16 || idLetters(*crxID) != id)
        throw error(otherListing);

    // The archive starts right after the header and must open with the ZIP local header signature.
    std::string_view archive = package.substr(prefixSize + headerSize);
    if (archive.size() < sizeof zipSignature ||
        std::memcmp(archive.data(), zipSignature, sizeof zipSignature) != 0)
        throw error("Invalid extension ZIP.");

    // The signed bytes are the context string with its zero, the signed data's size as four
    // little-endian bytes (18 gives 12 00 00 00), the signed data, and then the archive.
    DigestContext signedDigest;
    signedDigest.update(std::string_view(signedDataContext, sizeof signedDataContext));
    std::uint32_t signedSize = static_cast<std::uint32_t>(signedData->size()); // below 1 MiB
    char sizeBytes[4] = {static_cast<char>(signedSize & 0xFF), static_cast<char>(signedSize >> 8 & 0xFF),
                         static_cast<char>(signedSize >> 16 & 0xFF),
                         static_cast<char>(signedSize >> 24 & 0xFF)};
    signedDigest.update(std::string_view(sizeBytes, 4));
    signedDigest.update(*signedData);
    signedDigest.update(archive);
    std::string dataDigest = signedDigest.finish();

    bool extensionVerified = false;
    bool storeVerified = false;
    // Header fields 2 and 3 hold proofs. A proof counts for the extension when the first 16 bytes
    // of its key's SHA-256 equal the crx id. It counts for the store only in field 3, with a key
    // digest equal to the accepted one. Proofs from other keys are skipped, but a matching proof
    // with a bad signature fails the whole package.
    for (const auto& [number, content] : header) {
        if (number != 2 && number != 3)
            continue;
        FieldList proof = fields(content);
        auto publicKey = field(1, proof);
        auto signature = field(2, proof);
        if (!publicKey || !signature)
            throw error("Incomplete CRX3 signature proof.");
        std::string keyHash = sha256(*publicKey);
        bool extensionProof = std::string_view(keyHash).substr(0, 16) == *crxID;
        bool storeProof = number == 3 && hex(keyHash) == acceptedStoreKeyDigest;
        if (!extensionProof && !storeProof)
            continue;
        if (!verifySignature(*signature, *publicKey, dataDigest, number == 3))
            throw error("A required Chrome Web Store signature is invalid.");
        extensionVerified = extensionVerified || extensionProof;
        storeVerified = storeVerified || storeProof;
    }
    if (!extensionVerified || !storeVerified)
        throw error("The package is missing the required extension and Chrome Web Store proofs.");
    // A view into package: it stays valid only while the caller keeps package.
    return archive;
}

} // namespace ChromeWebStore
