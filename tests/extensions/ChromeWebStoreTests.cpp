/*
 * Checks the Chrome Web Store package verifier by building CRX3 packages from test keys and
 * feeding them to verifiedArchive and verifiedArchivePart. Each call must either return the ZIP
 * bytes at the end of the package or throw an error carrying one exact sentence. A shared Keys
 * instance supplies EC and RSA keys for the extension and store roles plus one ZIP part, so ids
 * and key digests agree across cases. Build holds the signed data and ZIP that every proof signs,
 * and each Case pairs a package with the id to check it against and an optional store-key digest.
 * Further tests truncate a good package at every length, reach the 64 MiB limit exactly, and pin
 * id letters, digests, id validation and the error object.
 */
#include <gtest/gtest.h>

#include <functional>

#include "extensions/ChromeWebStore.h"
#include "extensions/ChromeWebStoreFormat.h"
#include "support/Crx3Builder.h"

using namespace testsupport::crx;

namespace {

// Four generated keys and one ZIP part shared by every test. Building them once means an id or key
// digest computed in one lambda matches the same value computed in another.
struct Keys {
    Key extension = Key::ec();
    Key store = Key::ec();
    Key rsaExtension = Key::rsa();
    Key rsaStore = Key::rsa();
    std::string zip = zipPart(200);
};

// The function-local static is built on the first call and reused by every later call in the
// process.
const Keys& keys() {
    static Keys instance;
    return instance;
}

// Header field `number` holding a proof made of the key's public key and its signature over
// `digest`. The cases put RSA proofs under 2 and EC proofs under 3, and the cases below show how
// the verifier treats the other pairings.
std::string proofField(int number, const Key& key, std::string_view digest) {
    return field(number, proof(key.publicKey(), key.sign(digest)));
}

// A package whose header holds the given fields before the signed data, every proof
// signed over `data` and `zip`.
struct Build {
    // By default the signed data names the EC extension key's crx id, so a default package belongs
    // to the listing idOf(keys().extension).
    std::string data = signedData(keys().extension.crxID());
    std::string zip = keys().zip;
    // The digest covers both the signed data and the ZIP, so changing either after signing
    // invalidates every proof made from the old digest.
    std::string digest() const { return signedDataDigest(data, zip); }
};

std::string withHeader(const std::string& header, const std::string& zip) {
    return package(header, zip);
}

// Header order is the extension proof, the store proof, then `extra`, with the signed data last as
// field 10000. Cases that inject odd fields pass them as `extra`.
std::string standard(const Build& build, const std::string& extra = {}) {
    auto digest = build.digest();
    return withHeader(proofField(3, keys().extension, digest) + proofField(3, keys().store, digest) + extra +
                          field(10000, build.data),
                      build.zip);
}

// An RSA-keyed extension whose SubjectPublicKeyInfo is `spki`: the package names it as the
// extension key, so a key that does not parse fails the proof instead of being skipped.
std::pair<std::string, std::string> rsaExtensionWithKey(const std::string& spki) {
    // The crx id is taken from the first 16 bytes of the hash of `spki` itself, so the listing id
    // follows whatever key bytes are given, even malformed ones. The id check therefore passes,
    // and any failure must come from the key or the signature.
    std::string crxID = sha256(spki).substr(0, 16);
    std::string data = signedData(crxID);
    auto digest = signedDataDigest(data, keys().zip);
    // The proof names `spki` but is always signed with the real RSA extension key, so it verifies
    // only when `spki` carries that key's bytes in a form the verifier accepts.
    std::string header = field(2, proof(spki, keys().rsaExtension.sign(digest))) +
                         proofField(3, keys().store, digest) + field(10000, data);
    return {withHeader(header, keys().zip), ChromeWebStore::idLetters(crxID)};
}

// Only the first occurrence changes, and an absent `from` is recorded as a non-fatal test failure.
std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    return text.replace(at, from.size(), to);
}

// Expected error sentences. The verifier's messages are compared for exact equality, so rewording
// one there means changing it here too.
constexpr const char* invalidPackage = "Invalid Chrome Web Store CRX3 package.";
constexpr const char* headerSize = "Invalid CRX3 header size.";
constexpr const char* otherListing = "The signed package belongs to a different Chrome Web Store listing.";
constexpr const char* badSignature = "A required Chrome Web Store signature is invalid.";
constexpr const char* missingProofs =
    "The package is missing the required extension and Chrome Web Store proofs.";
constexpr const char* incompleteProof = "Incomplete CRX3 signature proof.";
constexpr const char* truncatedData = "Truncated CRX3 signature data.";

// One verifier case: how to build the package, what must happen to it, and which store key counts.
struct Case {
    const char* name;
    // Built lazily inside the loop, so each case signs fresh and a throwing builder is reported
    // under that case's trace.
    std::function<std::pair<std::string, std::string>()> make; // package, id
    const char* failure;                                       // nullptr: accepted
    // Digest of the key that counts as the store. A case overrides it to give the store role to a
    // different key.
    std::function<std::string()> storeDigest = [] { return keys().store.keyDigest(); };
};

std::string idOf(const Key& key) {
    return key.id();
}

} // namespace

TEST(ChromeWebStore, VerifiesPackagesAndNamesEachFailure) {
    const auto& k = keys();
    // Pairs a package with the EC extension's id, which is the listing every default Build names.
    auto ok = [](std::string package) { return std::make_pair(package, idOf(keys().extension)); };
    auto rsaKeyFraming = [&](std::string spki) { return rsaExtensionWithKey(spki); };
    const std::string& rsaSpki = k.rsaExtension.publicKey();

    std::vector<Case> cases = {
        {"both proofs", [&] { return ok(standard(Build())); }, nullptr},
        {"RSA extension proof",
         [&] {
             // The signed data must name the RSA key's crx id, and the proof goes under field 2,
             // for the RSA key to be accepted as the extension.
             Build b;
             b.data = signedData(k.rsaExtension.crxID());
             auto d = b.digest();
             return std::make_pair(withHeader(proofField(2, k.rsaExtension, d) + proofField(3, k.store, d) +
                                                  field(10000, b.data),
                                              b.zip),
                                   idOf(k.rsaExtension));
         },
         nullptr},
        {"one proof in both roles",
         [&] {
             // With the store digest set to the extension key's digest, a single extension proof
             // satisfies both required roles.
             Build b;
             return ok(withHeader(proofField(3, k.extension, b.digest()) + field(10000, b.data), b.zip));
         },
         nullptr, [] { return keys().extension.keyDigest(); }},
        {"unlisted fields and a proof of neither role with a garbage signature",
         [&] {
             // The extra fields are an unknown length-delimited field 4, a varint field 7 (value
             // 300), a fixed32 field 5 and a fixed64 field 6, using protobuf wire types 2, 0, 5
             // and 1. A field-3 proof by a key in neither role then carries a garbage signature.
             // Acceptance shows that unknown fields of every wire type are skipped and that such a
             // proof is never checked.
             std::string extra = field(4, "anything") + varint(7 << 3) + varint(300) + varint(5 << 3 | 5) +
                                 "abcd" + varint(6 << 3 | 1) + "12345678" +
                                 field(3, proof(k.rsaStore.publicKey(), "garbage"));
             return ok(standard(Build(), extra));
         },
         nullptr},
        {"ten-byte varint ending in 1",
         [&] { return ok(standard(Build(), varint(7 << 3) + std::string(9, '\xFF') + "\x01")); }, nullptr},
        {"header of exactly 1 MiB",
         [&] {
             // Builds a header that is exactly the largest accepted size; the "header size above 1
             // MiB" case rejects one byte more.
             Build b;
             auto d = b.digest();
             std::string fixed =
                 proofField(3, k.extension, d) + proofField(3, k.store, d) + field(10000, b.data);
             // Four bytes are kept back for the pad's own framing: one key byte (4 << 3 | 2) and a
             // three-byte length varint. A payload just under 1 MiB lies between 2^14 and 2^21, so
             // its length takes three varint bytes.
             std::string pad = field(4, std::string(1'048'576 - fixed.size() - 4, 'x'));
             EXPECT_EQ(fixed.size() + pad.size(), 1'048'576u);
             return ok(withHeader(fixed + pad, b.zip));
         },
         nullptr},

        {"wrong magic", [&] { return ok(replaceOnce(standard(Build()), "Cr24", "Cr25")); }, invalidPackage},
        {"wrong version",
         [&] {
             // The version byte 3 directly follows the magic, and version 2 is rejected as an
             // invalid package.
             return ok(
                 replaceOnce(standard(Build()), std::string("Cr24\x03", 5), std::string("Cr24\x02", 5)));
         },
         invalidPackage},
        {"12 bytes", [&] { return ok(standard(Build()).substr(0, 12)); }, invalidPackage},
        {"above 64 MiB",
         [&] {
             std::string p = standard(Build());
             // 67,108,865 is 64 MiB plus one byte; the 'z' padding brings the package to exactly
             // that size.
             return ok(p + std::string(67'108'865 - p.size(), 'z'));
         },
         invalidPackage},
        {"upper-case id", [&] { return std::make_pair(standard(Build()), std::string(32, 'A')); },
         invalidPackage},
        {"31-letter id", [&] { return std::make_pair(standard(Build()), idOf(k.extension).substr(1)); },
         invalidPackage},
        {"13 bytes with magic and version", [&] { return ok(std::string("Cr24\x03\0\0\0\x01\0\0\0P", 13)); },
         headerSize},
        {"header size 0",
         [&] {
             // Bytes 8 to 11 hold the header size as a little-endian 32-bit number, after the
             // four-byte magic and four bytes of version.
             std::string p = standard(Build());
             return ok(p.replace(8, 4, le32(0)));
         },
         headerSize},
        {"header size past the end",
         [&] {
             std::string p = standard(Build());
             // Declares the whole package length as the header, which overshoots the bytes that
             // follow the 12-byte prefix by 12.
             return ok(p.replace(8, 4, le32(static_cast<std::uint32_t>(p.size()))));
         },
         headerSize},
        {"header size equal to the package size minus 12",
         [&] {
             std::string p = standard(Build());
             // A header that fills everything after the prefix leaves no ZIP byte, and this is
             // reported as a header-size error, not a ZIP error.
             return ok(p.replace(8, 4, le32(static_cast<std::uint32_t>(p.size() - 12))));
         },
         headerSize},
        {"header size above 1 MiB",
         [&] {
             // The padding makes the package longer than the declared 1,048,577 bytes, so only the
             // 1 MiB cap can reject it.
             std::string p = standard(Build()) + std::string(1'100'000, 'z');
             return ok(p.replace(8, 4, le32(1'048'577)));
         },
         headerSize},

        {"field key 0",
         [&] { return ok(withHeader(std::string("\x00\x01", 2) + field(10000, Build().data), k.zip)); },
         "Invalid CRX3 field."},
        {"group wire type", [&] { return ok(standard(Build(), varint(4 << 3 | 3))); },
         "Unsupported CRX3 field."},
        {"varint whose tenth byte is 2",
         [&] { return ok(standard(Build(), varint(7 << 3) + std::string(9, '\xFF') + "\x02")); },
         "Invalid CRX3 number."},
        {"varint cut off",
         [&] { return ok(withHeader(field(10000, Build().data) + varint(7 << 3) + "\x80", k.zip)); },
         truncatedData},
        {"fixed64 cut off",
         [&] { return ok(withHeader(field(10000, Build().data) + varint(6 << 3 | 1) + "1234", k.zip)); },
         truncatedData},
        {"field longer than the header",
         [&] {
             // The length prefix promises 1000 bytes, but only 2 follow before the header ends.
             return ok(
                 withHeader(field(10000, Build().data) + varint(4 << 3 | 2) + varint(1000) + "ab", k.zip));
         },
         "Truncated CRX3 field."},
        {"field length near 2^64",
         [&] {
             // A length of 2^64 − 1 would wrap if added to the current offset. It must still
             // produce the truncated-field sentence.
             return ok(
                 withHeader(field(10000, Build().data) + varint(4 << 3 | 2) + varint(~0ull) + "ab", k.zip));
         },
         "Truncated CRX3 field."},
        {"malformed signed data", [&] { return ok(withHeader(field(10000, "\x0A\x20short"), k.zip)); },
         "Truncated CRX3 field."},

        {"no signed data", [&] { return ok(withHeader(proofField(3, k.store, Build().digest()), k.zip)); },
         otherListing},
        {"signed data twice", [&] { return ok(standard(Build(), field(10000, Build().data))); },
         otherListing},
        {"crx_id twice",
         [&] {
             // Doubling the signed data repeats its crx_id field, and a repeated crx_id is treated
             // as another listing.
             Build b;
             b.data += b.data;
             return ok(standard(b));
         },
         otherListing},
        {"crx_id of 15 bytes",
         [&] {
             Build b;
             // The crx_id must be exactly 16 bytes; 15 bytes here and 17 in the next case both
             // count as another listing.
             b.data = signedData(k.extension.crxID().substr(0, 15));
             return ok(standard(b));
         },
         otherListing},
        {"crx_id of 17 bytes",
         [&] {
             Build b;
             b.data = signedData(k.extension.crxID() + "x");
             return ok(standard(b));
         },
         otherListing},
        {"another listing", [&] { return std::make_pair(standard(Build()), idOf(k.store)); }, otherListing},
        {"another listing with a broken ZIP",
         [&] {
             // Although the ZIP is broken, the expected error is the listing one, so the listing
             // check comes before the ZIP check.
             Build b;
             b.zip = "NOTAZIP";
             return std::make_pair(standard(b), idOf(k.store));
         },
         otherListing},
        {"broken ZIP",
         [&] {
             Build b;
             // Begins with "PK" but not with the four bytes that the accepted cases check for at
             // the start of the archive.
             b.zip = "PK\x05\x06rest";
             return ok(standard(b));
         },
         "Invalid extension ZIP."},
        {"ZIP part of three bytes",
         [&] {
             Build b;
             // Three bytes are too few to hold the four-byte prefix the archive must start with.
             b.zip = "PK\x03";
             return ok(standard(b));
         },
         "Invalid extension ZIP."},

        {"missing extension proof",
         [&] {
             Build b;
             return ok(withHeader(proofField(3, k.store, b.digest()) + field(10000, b.data), b.zip));
         },
         missingProofs},
        {"missing store proof",
         [&] {
             Build b;
             return ok(withHeader(proofField(3, k.extension, b.digest()) + field(10000, b.data), b.zip));
         },
         missingProofs},
        {"store key only as an RSA proof",
         [&] {
             // Even when the store digest names the RSA store key, an RSA proof under field 2 is
             // not counted as the store's proof.
             Build b;
             auto d = b.digest();
             return ok(withHeader(
                 proofField(3, k.extension, d) + proofField(2, k.rsaStore, d) + field(10000, b.data), b.zip));
         },
         missingProofs, [] { return keys().rsaStore.keyDigest(); }},
        {"proof without a signature",
         [&] { return ok(standard(Build(), field(3, field(1, k.rsaStore.publicKey())))); }, incompleteProof},
        {"proof with two keys",
         [&] { return ok(standard(Build(), field(2, field(1, "a") + field(1, "b") + field(2, "sig")))); },
         incompleteProof},
        {"malformed proof message", [&] { return ok(standard(Build(), field(3, "\x0A\x7F"))); },
         "Truncated CRX3 field."},

        {"tampered archive",
         [&] {
             std::string p = standard(Build());
             // Flipping one bit of the last ZIP byte changes the digest that both proofs signed.
             p[p.size() - 1] ^= 1;
             return ok(p);
         },
         badSignature},
        {"tampered signed header",
         [&] {
             Build b;
             auto d = b.digest();
             // A field added to the signed data after `d` was computed leaves the crx id intact,
             // so only the signatures can catch it.
             std::string data = b.data + field(2, "added later");
             return ok(withHeader(
                 proofField(3, k.extension, d) + proofField(3, k.store, d) + field(10000, data), b.zip));
         },
         badSignature},
        {"garbled extension signature",
         [&] {
             Build b;
             auto d = b.digest();
             std::string sig = k.extension.sign(d);
             // Flips one bit in the middle of an otherwise valid extension signature.
             sig[sig.size() / 2] ^= 0x40;
             return ok(withHeader(field(3, proof(k.extension.publicKey(), sig)) + proofField(3, k.store, d) +
                                      field(10000, b.data),
                                  b.zip));
         },
         badSignature},
        {"garbled store key",
         [&] {
             Build b;
             auto d = b.digest();
             std::string key = k.store.publicKey();
             // A changed store key no longer matches the store digest, so its proof is not counted
             // at all. The result is missingProofs, not badSignature.
             key[key.size() - 3] ^= 1;
             return ok(withHeader(proofField(3, k.extension, d) + field(3, proof(key, k.store.sign(d))) +
                                      field(10000, b.data),
                                  b.zip));
         },
         missingProofs},
        {"ECDSA signature under field 2",
         [&] {
             // The EC extension key under field 2 still matches the listing's id, so the proof is
             // judged and fails instead of being skipped.
             Build b;
             auto d = b.digest();
             return ok(withHeader(
                 proofField(2, k.extension, d) + proofField(3, k.store, d) + field(10000, b.data), b.zip));
         },
         badSignature},
        {"one good and one bad extension proof",
         [&] {
             Build b;
             auto d = b.digest();
             // A second extension proof with a bad signature fails the package even though a valid
             // one is present.
             return ok(withHeader(proofField(3, k.extension, d) + proofField(3, k.store, d) +
                                      field(3, proof(k.extension.publicKey(), "not a signature")) +
                                      field(10000, b.data),
                                  b.zip));
         },
         badSignature},

        {"RSA key framed by hand", [&] { return rsaKeyFraming(rsaSpki); }, nullptr},
        {"RSA key with a trailing byte", [&] { return rsaKeyFraming(rsaSpki + std::string(1, '\0')); },
         badSignature},
        {"RSA key whose BIT STRING has unused bits",
         [&] {
             // Finds the BIT STRING tag followed by a two-byte long-form length. The index at + 4
             // skips the tag, the 0x82 marker and the two length bytes, and lands on the
             // unused-bits count, which is set to 1.
             std::string spki = rsaSpki;
             auto at = spki.find(std::string("\x03\x82", 2));
             spki[at + 4] = 1;
             return rsaKeyFraming(spki);
         },
         badSignature},
        {"RSA algorithm without NULL parameters",
         [&] {
             // Drop the NULL (05 00) and shorten the two enclosing lengths by two.
             std::string spki = rsaSpki;
             spki = replaceOnce(
                 spki, std::string("\x30\x0D\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01\x05\x00", 15),
                 std::string("\x30\x0B\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 13));
             // Bytes 2 and 3 are the outer length in big-endian order; this relies on the key
             // using the two-byte long form.
             std::uint32_t outer =
                 (static_cast<unsigned char>(spki[2]) << 8 | static_cast<unsigned char>(spki[3])) - 2;
             spki[2] = static_cast<char>(outer >> 8);
             spki[3] = static_cast<char>(outer & 0xFF);
             return rsaKeyFraming(spki);
         },
         badSignature},
        {"RSA key with an indefinite length",
         [&] { return rsaKeyFraming(std::string("\x30\x80", 2) + rsaSpki.substr(4)); }, badSignature},
        {"RSA key with a five-byte length",
         [&] { return rsaKeyFraming(std::string("\x30\x85\0\0\0\x01\x26", 7) + rsaSpki.substr(4)); },
         badSignature},
        {"RSA key cut short", [&] { return rsaKeyFraming(rsaSpki.substr(0, 40)); }, badSignature},
        {"RSA key with the wrong tag", [&] { return rsaKeyFraming("\x31" + rsaSpki.substr(1)); },
         badSignature},
        {"EC key in an RSA proof", [&] { return rsaKeyFraming(k.store.publicKey()); }, badSignature},
    };

    for (const auto& c : cases) {
        // Tags every failure that follows with the case name.
        SCOPED_TRACE(c.name);
        auto [package, id] = c.make();
        std::string digest = c.storeDigest();
        if (!c.failure) {
            std::string zip;
            // ASSERT stops the whole test at the first rejected good package, so later cases do
            // not run on top of a broken setup.
            ASSERT_NO_THROW(zip = ChromeWebStore::verifiedArchive(package, id, digest));
            EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
            // The archive must be the package's tail, starting with the ZIP prefix.
            EXPECT_TRUE(package.ends_with(zip));
            // The view form hands back the same bytes in place.
            std::string_view part = ChromeWebStore::verifiedArchivePart(package, id, digest);
            EXPECT_EQ(part, zip);
            // Equal pointers show the view refers to the package's own bytes rather than to a
            // copy.
            EXPECT_EQ(part.data(), package.data() + package.size() - part.size());
            continue;
        }
        // Both entry points must reject a bad package with the same sentence; only the copying
        // form's error domain and code are checked.
        try {
            ChromeWebStore::verifiedArchive(package, id, digest);
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& error) {
            // Every verifier failure shares one domain and code 1, so the sentence alone tells the
            // failures apart.
            EXPECT_EQ(error.domain(), "Marrowgate.ChromeWebStore");
            EXPECT_EQ(error.code(), 1);
            EXPECT_EQ(error.message(), c.failure);
        }
        try {
            ChromeWebStore::verifiedArchivePart(package, id, digest);
            ADD_FAILURE() << "accepted in place";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.message(), c.failure);
        }
    }
}

TEST(ChromeWebStore, TruncationAtEveryLengthFailsWithItsStepSentence) {
    std::string full = standard(Build());
    // Offset where the ZIP part begins, which is the end of the 12-byte prefix plus the header.
    std::size_t headerEnd = full.size() - keys().zip.size();
    std::string id = keys().extension.id();
    for (std::size_t size = 0; size < full.size(); ++size) {
        // Below 13 bytes the package is invalid. Up to headerEnd the declared header no longer
        // fits with a byte after it. The next three sizes leave a 1- to 3-byte ZIP, which is too
        // short. Anything longer holds a cut ZIP that breaks the signatures. The full size itself
        // is never tried.
        const char* expected = size < 13              ? invalidPackage
                               : size <= headerEnd    ? headerSize
                               : size < headerEnd + 4 ? "Invalid extension ZIP."
                                                      : badSignature;
        try {
            ChromeWebStore::verifiedArchive(full.substr(0, size), id, keys().store.keyDigest());
            ADD_FAILURE() << size << " accepted";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.message(), expected) << size;
        }
    }
}

TEST(ChromeWebStore, PackageOfExactly64MiBPassesTheSizeStep) {
    // ECDSA signatures vary in length by a byte or two, so sign until the size is exact.
    Build b;
    std::string package;
    // Each round grows or shrinks the ZIP by the remaining difference. For example, a package 3
    // bytes short gets 3 more ZIP bytes. When the package is too long, the size_t difference
    // wraps, and adding it subtracts the excess. Re-signing can change the size again, so the loop
    // repeats until it matches.
    for (std::size_t zipSize = 64; package.size() != ChromeWebStore::maximumPackageSize;) {
        b.zip = zipPart(zipSize);
        package = standard(b);
        zipSize += ChromeWebStore::maximumPackageSize - package.size();
    }
    // Verified against the test store digest, a package of exactly the maximum size passes the
    // size check and yields the ZIP unchanged.
    EXPECT_EQ(ChromeWebStore::verifiedArchive(package, keys().extension.id(), keys().store.keyDigest()),
              b.zip);
    // Production accepts only the real store key, which no test package carries.
    EXPECT_THROW(ChromeWebStore::verifiedArchive(package, keys().extension.id()), platform::Error);
}

TEST(ChromeWebStore, IdsDigestsAndErrors) {
    std::string bytes;
    for (int i = 0; i < 16; ++i)
        bytes.push_back(static_cast<char>(i));
    // Each byte becomes two letters, high nibble then low, with 0 as 'a' and 15 as 'p'. So 0x1F
    // gives "bp" and 0xFF gives "pp".
    EXPECT_EQ(ChromeWebStore::idLetters(bytes), "aaabacadaeafagahaiajakalamanaoap");
    EXPECT_EQ(ChromeWebStore::idLetters(std::string("\x1F\xFF", 2)), "bppp");

    // The digest is 64 lowercase hexadecimal characters; these two inputs pin its exact values.
    EXPECT_EQ(ChromeWebStore::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ChromeWebStore::digest("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ChromeWebStore::storeKeyDigest().size(), 64u);

    EXPECT_TRUE(ChromeWebStore::validID("pejdijmoenmkgeppbflobdenhhabjlaj"));
    EXPECT_TRUE(ChromeWebStore::validID(std::string(32, 'a')));
    // validID needs exactly 32 bytes, each from 'a' to 'p'. The rejects include wrong lengths,
    // 'q', upper case, '`' (the character just before 'a'), empty input, and 32 bytes that contain
    // two non-ASCII bytes.
    for (std::string bad : {std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'q'),
                            std::string(32, 'A'), std::string(31, 'a') + "`", std::string(),
                            std::string(16, 'a') + "\xC3\xA4" + std::string(14, 'a')})
        EXPECT_FALSE(ChromeWebStore::validID(bad)) << bad;

    // error() builds the same domain and code that the verifier throws, with the sentence as
    // what().
    auto error = ChromeWebStore::error("Sentence.");
    EXPECT_EQ(error.domain(), "Marrowgate.ChromeWebStore");
    EXPECT_EQ(error.code(), 1);
    EXPECT_STREQ(error.what(), "Sentence.");
}
