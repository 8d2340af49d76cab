// The component's type library, compiled in: library ORRERYLib 1.0,
// creatable class Lodestar, dual interface ILodestar with its 26 members.
//
// This is what a type-library compiler would make of the interface
// definition: names, dispatch identifiers, parameter names, directions and
// types, and help strings. Dispatch serves GetIDsOfNames, Invoke and the
// type information from it (component/type_library.h); registration writes
// the library's registration keys from it (component/registration.h).
//
// Parameter types are the automation types of the definition: VT_VARIANT
// for VARIANT, VT_I4 for `long`, VT_INT for `int` (both 32-bit). For [out]
// parameters the type is the one pointed to.
#ifndef ORRERY_COMPONENT_TYPE_LIBRARY_DESCRIPTION_H_
#define ORRERY_COMPONENT_TYPE_LIBRARY_DESCRIPTION_H_

#include <span>

#include "component/tool_object.h"
#include "platform/automation.h"
#include "platform/com.h"

namespace orrery {

// LIBID_ORRERYLib is the library's identifier; registration writes its keys under it, and
// TypeInfoHolder can only load the type information once those entries exist with version 1.0 and
// the locale below.
inline constexpr platform::GUID LIBID_ORRERYLib =
    platform::GuidLiteral("{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}");
// The creatable class's identifier, used as class_id in kLodestarTypeLibrary.
inline constexpr platform::CLSID CLSID_Lodestar =
    platform::GuidLiteral("{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}");

// Mirrors the definition's attributes: kIn for [in], kOut for [out], kOutRetval for [out, retval];
// Invoke counts arguments without the kOutRetval parameter and hands its value back through
// pVarResult.
enum class ParameterDirection { kIn, kOut, kOutRetval };

// One parameter of a member; each list below is in declaration order, with the retval parameter
// last.
struct ParameterDescription {
  const char* name;
  ParameterDirection direction;
  // For kOut and kOutRetval this is the type pointed to, so VT_I4 on a retval stands for a long*.
  platform::VARTYPE type;
};

// There is no put kind, which is why DISPATCH_PROPERTYPUT and DISPATCH_PROPERTYPUTREF find no
// member.
enum class MemberKind { kMethod, kPropertyGet };

struct MemberDescription {
  // What GetIDsOfNames gives for the name; in kMembers the identifiers run 1 to 26 in table order.
  platform::DISPID dispatch_id;
  // The name through dispatch (a property's, without its get_ prefix).
  const char* name;
  MemberKind kind;
  // Published as written, even where it names the member differently.
  const char* help_string;
  // Points into one of the constexpr parameter arrays below, so the span stays valid for the whole
  // program.
  std::span<const ParameterDescription> parameters;
};

// One library holding exactly one class and one interface, so neither needs a list.
struct TypeLibraryDescription {
  platform::GUID library_id;
  const char* library_name;
  const char* library_help_string;
  // With minor_version this gives 1.0, the version the registration entries must carry.
  platform::WORD major_version;
  platform::WORD minor_version;
  // Written with the registration entries and required when loading the type information.
  platform::LCID locale;
  platform::CLSID class_id;
  const char* class_name;
  const char* class_help_string;
  platform::IID interface_id;
  const char* interface_name;
  const char* interface_help_string;
  std::span<const MemberDescription> members;
};

namespace type_library_internal {

using platform::VT_I4;
using platform::VT_INT;
using platform::VT_VARIANT;
// Short aliases that keep each table row on one line; kRetval and kProperty stand for kOutRetval
// and kPropertyGet.
constexpr ParameterDirection kIn = ParameterDirection::kIn;
constexpr ParameterDirection kOut = ParameterDirection::kOut;
constexpr ParameterDirection kRetval = ParameterDirection::kOutRetval;
constexpr MemberKind kMethod = MemberKind::kMethod;
constexpr MemberKind kProperty = MemberKind::kPropertyGet;

// Shared by every property: a getter takes no argument and gives its value as a VARIANT, so Invoke
// expects zero arguments for it.
inline constexpr ParameterDescription kPropertyValue[] = {{"pVal", kRetval, VT_VARIANT}};
// One [in] VARIANT and a status: through Invoke exactly one argument, and the long status lands in
// *pVarResult as VT_I4.
inline constexpr ParameterDescription kSetCertificate[] = {{"i_VarCert", kIn, VT_VARIANT},
                                                           {"o_longRCode", kRetval, VT_I4}};
// No argument at all; only the status comes back.
inline constexpr ParameterDescription kParsing[] = {{"o_longRCode", kRetval, VT_I4}};
inline constexpr ParameterDescription kReadAndSetCert[] = {{"i_VarFileName", kIn, VT_VARIANT},
                                                           {"o_longRCode", kRetval, VT_I4}};
// The VARIANT must hold an RSAPublicKey, the form derPubKey hands out.
inline constexpr ParameterDescription kVerifyCertificate[] = {{"i_VarPubKey", kIn, VT_VARIANT},
                                                              {"o_longRCode", kRetval, VT_I4}};
// An [out] VARIANT before the retval: through Invoke it takes a VT_BYREF|VT_VARIANT and counts as
// one argument.
inline constexpr ParameterDescription kGetCardType[] = {{"o_VarCardType", kOut, VT_VARIANT},
                                                        {"o_longRCode", kRetval, VT_I4}};
// Two arguments through Invoke, given last first, so rgvarg[1] is i_longAppType and rgvarg[0] the
// reference for o_VarOrgID.
inline constexpr ParameterDescription kGetUnifromOrganizationID[] = {
    {"i_longAppType", kIn, VT_I4},
    {"o_VarOrgID", kOut, VT_VARIANT},
    {"o_longRCode", kRetval, VT_I4}};
// Three counted arguments; in rgvarg the public key is index 0 and the plain text index 2.
inline constexpr ParameterDescription kVerifySignatureByRSAPublicKey[] = {
    {"i_VarPlain", kIn, VT_VARIANT},
    {"i_VarSignature", kIn, VT_VARIANT},
    {"i_VarPubKey", kIn, VT_VARIANT},
    {"o_longRCode", kRetval, VT_I4}};
// Same shape as the others with an [out] VARIANT, though its status is named o_RetCode.
inline constexpr ParameterDescription kSHA1[] = {{"i_VarInput", kIn, VT_VARIANT},
                                                 {"o_VarHashValue", kOut, VT_VARIANT},
                                                 {"o_RetCode", kRetval, VT_I4}};
// o_intStatus is VT_INT, so through Invoke it takes VT_BYREF|VT_INT, VT_BYREF|VT_I4 or
// VT_BYREF|VT_VARIANT; it is written only when the answer is known, so a VARIANT reference
// otherwise comes back unchanged.
inline constexpr ParameterDescription kCheckCertStatusFromCRL[] = {{"i_VarCRList", kIn, VT_VARIANT},
                                                                   {"o_intStatus", kOut, VT_INT},
                                                                   {"o_longRCode", kRetval, VT_I4}};
// Four parameters, three counted: rgvarg[2] the token address, rgvarg[1] the plain text, rgvarg[0]
// the signature reference.
inline constexpr ParameterDescription kSignByToken[] = {{"i_longTokenAddress", kIn, VT_I4},
                                                        {"PlainText", kIn, VT_VARIANT},
                                                        {"o_varSignature", kOut, VT_VARIANT},
                                                        {"o_longRCode", kRetval, VT_I4}};
// halfKeyLen is an [in] int, so VT_I2, VT_I4, VT_UI1, VT_INT, VT_BOOL and their references are
// accepted and coerced.
inline constexpr ParameterDescription kComKeyGeneration[] = {{"halfKeyLen", kIn, VT_INT},
                                                             {"PubKeyDer", kOut, VT_VARIANT},
                                                             {"PriKeyDer", kOut, VT_VARIANT},
                                                             {"rcode", kRetval, VT_I4}};
// Same shape as kComKeyGeneration; only the first [out] parameter's name differs.
inline constexpr ParameterDescription kSPKIKeyGeneration[] = {{"halfKeyLen", kIn, VT_INT},
                                                              {"SPKIDer", kOut, VT_VARIANT},
                                                              {"PriKeyDer", kOut, VT_VARIANT},
                                                              {"rcode", kRetval, VT_I4}};
// Same shape as kVerifySignatureByRSAPublicKey, with a certificate where the key was.
inline constexpr ParameterDescription kVerifySignatureByCertificate[] = {
    {"i_VarPlain", kIn, VT_VARIANT},
    {"i_VarSignature", kIn, VT_VARIANT},
    {"i_VarCert", kIn, VT_VARIANT},
    {"o_longRCode", kRetval, VT_I4}};
// Same shape as kGetCardType.
inline constexpr ParameterDescription kGetCertType[] = {{"o_VarCertType", kOut, VT_VARIANT},
                                                        {"o_longRCode", kRetval, VT_I4}};

// Three help strings do not follow the "method X" / "property X" pattern:
// bstrIssuer, SHA1 and derExtensions. They are published as they are.
inline constexpr MemberDescription kMembers[] = {
    {1, "SetCertificate", kMethod, "method SetCertificate", kSetCertificate},
    {2, "Parsing", kMethod, "method Parsing", kParsing},
    {3, "ReadAndSetCert", kMethod, "method ReadAndSetCert", kReadAndSetCert},
    {4, "derCertSN", kProperty, "property derCertSN", kPropertyValue},
    {5, "derPubKey", kProperty, "property derPubKey", kPropertyValue},
    {6, "derSubject", kProperty, "property derSubject", kPropertyValue},
    {7, "derIssuer", kProperty, "property derIssuer", kPropertyValue},
    {8, "bstrCertSN", kProperty, "property bstrCertSN", kPropertyValue},
    {9, "bstrIssuer", kProperty, "property szIssuer", kPropertyValue},
    {10, "bstrSubject", kProperty, "property bstrSubject", kPropertyValue},
    {11, "VerifyCertificate", kMethod, "method VerifyCertificate", kVerifyCertificate},
    {12, "GetCardType", kMethod, "method GetCardType", kGetCardType},
    {13, "GetUnifromOrganizationID", kMethod, "method GetUnifromOrganizationID",
     kGetUnifromOrganizationID},
    {14, "VerifySignatureByRSAPublicKey", kMethod, "method VerifySignatureByRSAPublicKey",
     kVerifySignatureByRSAPublicKey},
    {15, "derCert", kProperty, "property derCert", kPropertyValue},
    {16, "SHA1", kMethod, "method SHA_1", kSHA1},
    {17, "bstrNotBefore", kProperty, "property bstrNotBefore", kPropertyValue},
    {18, "bstrNotAfter", kProperty, "property bstrNotAfter", kPropertyValue},
    {19, "bstrSubjectAltName", kProperty, "property bstrSubjectAltName", kPropertyValue},
    {20, "CheckCertStatusFromCRL", kMethod, "method CheckCertStatusFromCRL",
     kCheckCertStatusFromCRL},
    {21, "SignByToken", kMethod, "method SignByToken", kSignByToken},
    {22, "ComKeyGeneration", kMethod, "method ComKeyGeneration", kComKeyGeneration},
    {23, "SPKIKeyGeneration", kMethod, "method SPKIKeyGeneration", kSPKIKeyGeneration},
    {24, "VerifySignatureByCertificate", kMethod, "method VerifySignatureByCertificate",
     kVerifySignatureByCertificate},
    {25, "GetCertType", kMethod, "method GetCertType", kGetCertType},
    {26, "derExtensions", kProperty, "property Extensions", kPropertyValue},
};

}  // namespace type_library_internal

// kLodestarTypeLibrary: the whole library. Version 1.0, locale 0x0409 (US
// English); the interface is dual and OLE-automation compatible, derived
// from IDispatch; the class is creatable with ILodestar as its one and
// default interface.
inline constexpr TypeLibraryDescription kLodestarTypeLibrary = {
    .library_id = LIBID_ORRERYLib,
    .library_name = "ORRERYLib",
    .library_help_string = "Orrery 1.0 Type Library",
    .major_version = 1,
    .minor_version = 0,
    .locale = 0x0409,
    .class_id = CLSID_Lodestar,
    .class_name = "Lodestar",
    .class_help_string = "Lodestar Class",
    .interface_id = IID_ILodestar,
    .interface_name = "ILodestar",
    .interface_help_string = "ILodestar Interface",
    .members = type_library_internal::kMembers,
};

}  // namespace orrery

#endif  // ORRERY_COMPONENT_TYPE_LIBRARY_DESCRIPTION_H_
