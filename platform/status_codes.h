// Status codes: the one kind of failure value in Orrery.
//
// A StatusCode is an unsigned 32-bit number: 0 is success, anything else is
// the code of the first failure. The top byte names the layer that detected
// the failure. Callers and scripts compare against these exact numbers, so
// they are part of the external interface and never change. Codes are never
// combined, and no return value means both a status and a quantity.
//
// This header is self-contained (no library to link) so that every layer,
// the bottom of the tree up, can name the codes.
#ifndef ORRERY_PLATFORM_STATUS_CODES_H_
#define ORRERY_PLATFORM_STATUS_CODES_H_

#include <cstdint>

namespace orrery {

using StatusCode = uint32_t;

// Layer bytes (the top byte of a code).
inline constexpr uint32_t kLayerDer = 0x72;
inline constexpr uint32_t kLayerBuffers = 0x73;
inline constexpr uint32_t kLayerIntegers = 0x74;
inline constexpr uint32_t kLayerCodePage = 0x75;
inline constexpr uint32_t kLayerRsa = 0x80;
inline constexpr uint32_t kLayerHolder = 0x90;
inline constexpr uint32_t kLayerIntake = 0x98;
inline constexpr uint32_t kLayerExtensions = 0xa0;

constexpr uint32_t LayerOf(StatusCode code) { return code >> 24; }

inline constexpr StatusCode kSuccess = 0x00000000;
// Key generation: the new pair failed its sign-and-verify self-test.
inline constexpr StatusCode kKeySelfTestFailed = 0x00000001;
// A requested subject directory attribute is absent or has no value.
inline constexpr StatusCode kAttributeNotPresent = 0x00000064;
// A GeneralizedTime to be encoded does not hold exactly 15 characters.
inline constexpr StatusCode kGeneralizedTimeLength = 0x72000082;
// A DirectoryString element carries an unsupported string tag.
inline constexpr StatusCode kDirectoryStringTag = 0x72000085;
// A time text fails its check, or the formatter got an unknown time kind.
inline constexpr StatusCode kTimeText = 0x72000086;
// Malformed or unexpected DER (wrong identifier, bad length, truncated
// input, invalid object identifier); also a failed ByteString allocation.
inline constexpr StatusCode kMalformedDer = 0x720000f1;
// Hexadecimal text given to a CryptoBuffer holds a non-hex character.
inline constexpr StatusCode kHexDigit = 0x73000000;
// Exclusive or of two buffers or texts of different lengths.
inline constexpr StatusCode kXorLengthMismatch = 0x730000f0;
// The random generator could not get entropy from the operating system,
// so it produced nothing rather than predictable numbers.
inline constexpr StatusCode kRandomGeneratorFailure = 0x730000f1;
// An integer does not fit the number of bytes requested for it.
inline constexpr StatusCode kIntegerTooLongForLength = 0x74000013;
// Bytes given to a BigInteger need more than 80 limbs (320 bytes).
inline constexpr StatusCode kIntegerTooLarge = 0x74000016;
// UTF-8 text holds a byte that cannot begin (or complete) a sequence.
inline constexpr StatusCode kUtf8Invalid = 0x750000c0;
// RSA private operation: input negative or not below the modulus.
inline constexpr StatusCode kRsaPrivateInputRange = 0x800000f2;
// RSA public operation: input negative or not below the modulus.
inline constexpr StatusCode kRsaPublicInputRange = 0x800000f4;
// PKCS #1 v1.5 encoding: block shorter than DigestInfo + 10 bytes.
inline constexpr StatusCode kEmsaBlockTooShort = 0x800000f8;
// The RSA modulus is too short for the digest (from kEmsaBlockTooShort).
inline constexpr StatusCode kModulusTooShort = 0x800000f9;
// The signature does not verify.
inline constexpr StatusCode kSignatureInvalid = 0x800000fa;
// PKCS #1 v1.5 encoding: digest algorithm not supported.
inline constexpr StatusCode kUnknownDigest = 0x800000fd;
// Any other failure inside PKCS #1 v1.5 signing or verification.
inline constexpr StatusCode kPkcs1Failure = 0x800000ff;
// An automation input VARIANT has a type the byte conversion rejects.
inline constexpr StatusCode kVariantTypeRejected = 0x8004F011;
// Out of memory while converting an automation text input (E_OUTOFMEMORY).
inline constexpr StatusCode kOutOfMemory = 0x8007000E;
// Key generation asked for a half key length outside 1 to 1280
// (E_INVALIDARG).
inline constexpr StatusCode kInvalidArgument = 0x80070057;
// The extension given to the directory-attribute lookup is not 2.5.29.9.
inline constexpr StatusCode kNotSubjectDirectoryAttributes = 0x90000001;
// No certificate is present in the holder.
inline constexpr StatusCode kNoCertificate = 0x90000002;
// The certificate file cannot be opened for reading.
inline constexpr StatusCode kCertificateFileUnreadable = 0x98000001;
// A signature BIT STRING whose bit count is not a multiple of 8.
inline constexpr StatusCode kSignatureNotWholeBytes = 0x98000002;
// The certificate has no subjectAltName extension.
inline constexpr StatusCode kNoSubjectAltName = 0xa0000085;
// No extension with the requested object identifier.
inline constexpr StatusCode kExtensionNotFound = 0xa000008b;

static_assert(LayerOf(kMalformedDer) == kLayerDer);
static_assert(LayerOf(kTimeText) == kLayerDer);
static_assert(LayerOf(kXorLengthMismatch) == kLayerBuffers);
static_assert(LayerOf(kRandomGeneratorFailure) == kLayerBuffers);
static_assert(LayerOf(kIntegerTooLarge) == kLayerIntegers);
static_assert(LayerOf(kUtf8Invalid) == kLayerCodePage);
static_assert(LayerOf(kSignatureInvalid) == kLayerRsa);
static_assert(LayerOf(kNoCertificate) == kLayerHolder);
static_assert(LayerOf(kCertificateFileUnreadable) == kLayerIntake);
static_assert(LayerOf(kExtensionNotFound) == kLayerExtensions);

// StatusName gives the meaning of a code for people (CLI and test output);
// unknown codes give nullptr.
constexpr const char* StatusName(StatusCode code) {
  switch (code) {
    case kSuccess: return "success";
    case kKeySelfTestFailed: return "the new key pair failed its sign-and-verify self-test";
    case kAttributeNotPresent:
      return "the attribute is not present in the subject directory attributes, or has no value";
    case kGeneralizedTimeLength:
      return "a GeneralizedTime to encode does not hold exactly 15 characters";
    case kDirectoryStringTag: return "a DirectoryString has an unsupported string type";
    case kTimeText: return "a time text is malformed or out of range";
    case kMalformedDer: return "malformed or unexpected DER";
    case kHexDigit: return "hexadecimal text holds a non-hexadecimal character";
    case kXorLengthMismatch: return "exclusive or of buffers of different lengths";
    case kRandomGeneratorFailure:
      return "the random generator could not get entropy from the operating system";
    case kIntegerTooLongForLength: return "an integer does not fit the requested number of bytes";
    case kIntegerTooLarge: return "an integer is larger than 320 bytes (key too large)";
    case kUtf8Invalid: return "UTF-8 text is malformed";
    case kRsaPrivateInputRange: return "RSA private-key input out of range";
    case kRsaPublicInputRange: return "RSA public-key input out of range";
    case kEmsaBlockTooShort: return "PKCS #1 block too short for the DigestInfo";
    case kModulusTooShort: return "the RSA modulus is too short for the digest";
    case kSignatureInvalid: return "the signature does not verify";
    case kUnknownDigest: return "the digest algorithm is not supported";
    case kPkcs1Failure: return "PKCS #1 signing or verification failed";
    case kVariantTypeRejected: return "an input value has a type that cannot be converted to bytes";
    case kOutOfMemory: return "out of memory";
    case kInvalidArgument: return "invalid argument";
    case kNotSubjectDirectoryAttributes: return "the extension is not subjectDirectoryAttributes";
    case kNoCertificate: return "no certificate is present";
    case kCertificateFileUnreadable: return "the certificate file cannot be opened for reading";
    case kSignatureNotWholeBytes: return "the signature bit string is not a whole number of bytes";
    case kNoSubjectAltName: return "the certificate has no subjectAltName extension";
    case kExtensionNotFound: return "the certificate has no such extension";
    default: return nullptr;
  }
}

}  // namespace orrery

#endif  // ORRERY_PLATFORM_STATUS_CODES_H_
