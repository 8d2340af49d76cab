/*
 * Tests the loader's failure paths against registry entries written into HKEY_CLASSES_ROOT for one
 * fixed class. Program identifiers resolve through a key's CurVer and CLSID default values, and
 * class creation follows the class's InprocServer32 value to a library path. Each rejected form
 * must give its own error while leaving the caller's output cleared.
 */
#include "platform/loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "tests/support/temporary_store.h"

namespace orrery::platform {
namespace {

constexpr CLSID kClass = GuidLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
constexpr char kServerKey[] = "CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\InprocServer32";

// The loader's failures; the way to a real server is tested with the
// component's library (component/binding_test.cpp).
class LoaderTest : public testing::Test {
 protected:
  // Writes the key's unnamed default value, counting the terminating zero in its size; a failed
  // ASSERT here ends only this helper, not the calling test.
  static void SetDefault(const std::string& path, const std::string& data, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>(data.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static HRESULT Create(DWORD context = CLSCTX_INPROC_SERVER) {
    // Starts as a non-null sentinel (its own address), so the check below proves that a failed
    // creation clears the output.
    void* object = &object;
    const HRESULT result = CoCreateInstance(kClass, nullptr, context, IID_IUnknown, &object);
    EXPECT_EQ(object, nullptr);
    return result;
  }

  test_support::TemporaryStore store_{"orrery-loader"};
  const std::string base_ = store_.base();
};

TEST_F(LoaderTest, ProgramIdentifierResolution) {
  SetDefault("Good.Thing\\CurVer", "Good.Thing.2");
  SetDefault("Good.Thing\\CLSID", "{11111111-1111-1111-1111-111111111111}");
  SetDefault("Good.Thing.2\\CLSID", "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
  SetDefault("Loop.A\\CurVer", "Loop.B");
  SetDefault("Loop.B\\CurVer", "Loop.A");
  SetDefault("Dangling\\CurVer", "Nowhere");
  SetDefault("Escapes\\CurVer", "Good.Thing.2\\CLSID");
  SetDefault("Malformed\\CLSID", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  SetDefault("Binary\\CLSID", "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", REG_BINARY);
  struct Row {
    const char16_t* prog_id;
    HRESULT result;
  };
  const Row rows[] = {
      // CurVer names the class's current version, whose class identifier
      // wins over the version-independent key's own.
      {u"Good.Thing", S_OK},
      {u"GOOD.THING.2", S_OK},
      {u"Unknown.Thing", CO_E_CLASSSTRING},
      {u"", CO_E_CLASSSTRING},
      {u"Loop.A", CO_E_CLASSSTRING},
      {u"Dangling", CO_E_CLASSSTRING},
      {u"Escapes", CO_E_CLASSSTRING},
      {u"Malformed", CO_E_CLASSSTRING},
      {u"Binary", CO_E_CLASSSTRING},
      // One key name only: no reaching into subkeys.
      {u"Good.Thing.2\\CLSID", CO_E_CLASSSTRING},
      {u"Good.Th\u00efng", CO_E_CLASSSTRING},
  };
  for (const Row& row : rows) {
    // Labels failures by the identifier's length because the row holds a UTF-16 string; lengths
    // can repeat, as Loop.A and Binary both have 6.
    SCOPED_TRACE(std::u16string(row.prog_id).size());
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(row.prog_id, &clsid), row.result);
    // Good.Thing reaches kClass through Good.Thing.2's lowercase identifier, so the hex digits
    // compare without case; every failing row must leave the output all zero.
    EXPECT_EQ(clsid, row.result == S_OK ? kClass : CLSID{});
  }
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromProgID(u"Good.Thing", nullptr), E_INVALIDARG);
}

TEST_F(LoaderTest, ServerPathFailures) {
  EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
  // The class key alone, as unregistration leaves it, is no server.
  SetDefault("CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", "Some Class");
  EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);

  // Only absolute paths, never a search along the library path.
  SetDefault(kServerKey, "libc.so.6");
  // A bare file name is refused with CO_E_DLLNOTFOUND even though a library of that name can be
  // loaded.
  EXPECT_EQ(Create(), CO_E_DLLNOTFOUND);
  SetDefault(kServerKey, base_ + "/missing.so");
  EXPECT_EQ(Create(), CO_E_DLLNOTFOUND);
  // Only an InprocServer32 entry exists, so asking for a local server finds no class.
  EXPECT_EQ(Create(CLSCTX_LOCAL_SERVER), REGDB_E_CLASSNOTREG);

  // A library that is no server.
  Dl_info info{};
  // Takes the absolute path of the C library that holds getpid: a real shared library without a
  // server's exports, which must fail and must not stay loaded.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&getpid), &info), 0);
  ASSERT_EQ(info.dli_fname[0], '/');
  SetDefault(kServerKey, info.dli_fname);
  EXPECT_EQ(Create(), CO_E_ERRORINDLL);
  EXPECT_EQ(LoadedServerCount(), 0u);

  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  // A non-null third argument is rejected, yet the output is still set to null.
  EXPECT_EQ(CoGetClassObject(kClass, CLSCTX_ALL, &object, IID_IUnknown, &object), E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoGetClassObject(kClass, CLSCTX_ALL, nullptr, IID_IUnknown, nullptr), E_INVALIDARG);

  // The rule on its own, for callers that load a library themselves.
  std::string resolved;
  EXPECT_EQ(TrustedLibraryPath("libc.so.6", &resolved), CO_E_DLLNOTFOUND);
  EXPECT_EQ(TrustedLibraryPath(base_ + "/missing.so", &resolved), CO_E_DLLNOTFOUND);
  EXPECT_EQ(TrustedLibraryPath(info.dli_fname, nullptr), E_INVALIDARG);
  // The accepted path comes back in realpath's canonical form, with symlinks resolved.
  char* real = realpath(info.dli_fname, nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(TrustedLibraryPath(info.dli_fname, &resolved), S_OK);
  EXPECT_EQ(resolved, real);
  std::free(real);
}

}  // namespace
}  // namespace orrery::platform
