// The registration script of class Lodestar (resource 101): the keys and
// values that registering the class writes under HKEY_CLASSES_ROOT and that
// unregistering it removes. The registrar that runs it is
// component/registration.h.
//
// Each entry is one key, parents before children, with at most a default
// value and one named value. Data may hold %MODULE%, which the registrar
// replaces with the library's absolute path. A key's disposition says what
// the two modes do with it:
//   kCreate       register: create or open, set its values;
//                 unregister: delete its named value, then the key itself
//                 unless someone else has put subkeys or values in it.
//   kNoRemove     register: create or open; unregister: leave it.
//   kForceRemove  register: delete it with all its subkeys first, then as
//                 kCreate; unregister: delete it with all its subkeys.
#ifndef ORRERY_COMPONENT_REGISTRATION_SCRIPT_H_
#define ORRERY_COMPONENT_REGISTRATION_SCRIPT_H_

namespace orrery {

enum class KeyDisposition { kCreate, kNoRemove, kForceRemove };

struct RegistrationKey {
  // Relative to HKEY_CLASSES_ROOT.
  const char* path;
  KeyDisposition disposition;
  // nullptr: the key has no default value.
  const char* default_value;
  // nullptr: the key has no named value.
  const char* value_name;
  const char* value_data;
};

// The class identifier and the type library identifier appear here as text;
// a test holds them equal to CLSID_Lodestar and LIBID_ORRERYLib.
inline constexpr RegistrationKey kLodestarRegistrationScript[] = {
    {"Orrery.Lodestar.1", KeyDisposition::kCreate, "Lodestar Class", nullptr, nullptr},
    {"Orrery.Lodestar.1\\CLSID", KeyDisposition::kCreate, "{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}",
     nullptr, nullptr},
    {"Orrery.Lodestar", KeyDisposition::kCreate, "Lodestar Class", nullptr, nullptr},
    {"Orrery.Lodestar\\CLSID", KeyDisposition::kCreate, "{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}",
     nullptr, nullptr},
    {"Orrery.Lodestar\\CurVer", KeyDisposition::kCreate, "Orrery.Lodestar.1", nullptr, nullptr},
    {"CLSID", KeyDisposition::kNoRemove, nullptr, nullptr, nullptr},
    {"CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}", KeyDisposition::kForceRemove,
     "Lodestar Class", nullptr, nullptr},
    {"CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}\\ProgID", KeyDisposition::kCreate,
     "Orrery.Lodestar.1", nullptr, nullptr},
    {"CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}\\VersionIndependentProgID",
     KeyDisposition::kCreate, "Orrery.Lodestar", nullptr, nullptr},
    {"CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}\\Programmable", KeyDisposition::kForceRemove,
     nullptr, nullptr, nullptr},
    {"CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}\\InprocServer32", KeyDisposition::kCreate,
     "%MODULE%", "ThreadingModel", "Apartment"},
    {"CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}\\TypeLib", KeyDisposition::kCreate,
     "{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}", nullptr, nullptr},
};

}  // namespace orrery

#endif  // ORRERY_COMPONENT_REGISTRATION_SCRIPT_H_
