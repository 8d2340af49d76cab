/*
 * Tests for the in-process server module. They cover the factory and lock count behind
 * DllGetClassObject and DllCanUnloadNow, aggregation, object safety options, registration and its
 * removal, type library lookup by locale, and a run that loads the built library by path,
 * registers it and drives the object by name through IDispatch as a script host does. Registration
 * results are checked by comparing a dump of HKEY_CLASSES_ROOT, with keys as paths and values as
 * path|name=data, against RegisteredEntries. Lock-count tests assume that each earlier test in the
 * process released everything it took.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "component/class_factory.h"
#include "component/module.h"
#include "component/module_resources.h"
#include "component/registration.h"
#include "component/registration_script.h"
#include "component/tool_object.h"
#include "component/type_library.h"
#include "component/type_library_description.h"
#include "platform/code_page.h"
#include "platform/loader.h"
#include "platform/registry.h"
#include "platform/type_info.h"
#include "tests/support/registry_dump.h"
#include "tests/support/temporary_store.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using namespace platform;  // NOLINT: the COM names read as on Windows.

// The class key under HKEY_CLASSES_ROOT, the same path RegisteredEntries builds; used to plant a
// stale subkey before registration.
constexpr char kClassKey[] = "CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}";

// ----------------------------------------------------------------- module

TEST(ServerModuleTest, DllCanUnloadNowFollowsTheLocks) {
  // Assumes that no earlier test in this process left an object, factory or server lock behind.
  ASSERT_EQ(ModuleLockCount(), 0);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(
      DllGetClassObject(CLSID_Lodestar, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
      S_OK);
  // A factory that has been handed out holds the module loaded.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // A held factory is one lock, however many references.
  factory->AddRef();
  EXPECT_EQ(ModuleLockCount(), 1);
  factory->Release();

  void* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ILodestar, &object), S_OK);
  // The object adds its own lock on top of the factory's, giving 2.
  EXPECT_EQ(ModuleLockCount(), 2);
  factory->Release();
  // Releasing the factory drops its lock, but the live object still keeps the module loaded.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  static_cast<ILodestar*>(object)->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  ASSERT_EQ(
      DllGetClassObject(CLSID_Lodestar, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
      S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  factory->Release();
  // Two LockServer(1) calls count twice, and they outlast the factory's release, so the count is
  // 2.
  EXPECT_EQ(ModuleLockCount(), 2);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  // An unmatched unlock does not make the count negative, which would let
  // a later lock or object go unnoticed.
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ServerModuleTest, DllGetClassObjectHandsOutOneCachedFactory) {
  EXPECT_EQ(DllGetClassObject(CLSID_Lodestar, IID_IClassFactory, nullptr), E_POINTER);
  // other starts non-null so the test can see that each failure path sets it to null.
  void* other = &other;
  // An interface ID passed as the class ID is not a class this module serves.
  EXPECT_EQ(DllGetClassObject(IID_ILodestar, IID_IClassFactory, &other), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(other, nullptr);
  other = &other;
  EXPECT_EQ(DllGetClassObject(CLSID_Lodestar, IID_ILodestar, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_Lodestar, IID_IClassFactory, &first), S_OK);
  ASSERT_EQ(DllGetClassObject(CLSID_Lodestar, IID_IUnknown, &second), S_OK);
  // The same pointer for both requests shows one cached factory, whose IUnknown and IClassFactory
  // are one entry.
  EXPECT_EQ(first, second);
  // Each successful request added a reference, so both are released before the module can report
  // it may unload.
  static_cast<IUnknown*>(first)->Release();
  static_cast<IUnknown*>(second)->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ServerModuleTest, ThreadsShareOneFactoryAndOneCount) {
  // Start as a freshly loaded library: no factory cached yet.
  ModuleUnload();
  constexpr int kThreads = 8;
  void* factories[kThreads] = {};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // Each thread fetches the factory, then creates and releases 50 objects, so creating the
    // cached factory for the first time and the lock counting both race across eight threads.
    threads.emplace_back([&factories, i] {
      if (DllGetClassObject(CLSID_Lodestar, IID_IClassFactory, &factories[i]) != S_OK) return;
      auto* factory = static_cast<IClassFactory*>(factories[i]);
      for (int round = 0; round < 50; ++round) {
        void* object = nullptr;
        if (factory->CreateInstance(nullptr, IID_IDispatch, &object) == S_OK) {
          static_cast<IDispatch*>(object)->Release();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every thread must have received the same factory; two different pointers would mean the first
  // creation raced.
  for (void* factory : factories) {
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, factories[0]);
  }
  // With every object gone, only the factory's single lock remains, however many threads hold
  // references to it.
  EXPECT_EQ(ModuleLockCount(), 1);
  for (void* factory : factories) static_cast<IClassFactory*>(factory)->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// An outer object that owns the inner object's IUnknown.
class OuterObject final : public IUnknown {
 public:
  // IUnknown is answered by the outer object itself; every other request is passed to the inner
  // object.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, object);
  }
  // Counts only and never frees, since the object lives on the stack.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }

  IUnknown* inner = nullptr;
  // Starts at 1 for the stack owner; the aggregation test expects 3 once two more references are
  // taken through the inner object.
  ULONG references = 1;
};

TEST(ServerModuleTest, FactoryCreatesPlainAndAggregatedObjects) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(
      DllGetClassObject(CLSID_Lodestar, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
      S_OK);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ILodestar, nullptr), E_POINTER);
  // A non-null out must be cleared when the call fails.
  void* object = &object;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  // Plain: IDispatch and ILodestar are one entry.
  void* tool = nullptr;
  void* dispatch = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ILodestar, &tool), S_OK);
  ASSERT_EQ(static_cast<ILodestar*>(tool)->QueryInterface(IID_IDispatch, &dispatch), S_OK);
  // IDispatch and ILodestar come back as one pointer.
  EXPECT_EQ(dispatch, tool);
  static_cast<IDispatch*>(dispatch)->Release();
  static_cast<ILodestar*>(tool)->Release();

  // Aggregated: only IUnknown may be asked for, and it is the inner one.
  OuterObject outer;
  object = &object;
  // Aggregation with anything other than IUnknown is refused, and the out is cleared.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_ILodestar, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), S_OK);
  outer.inner = static_cast<IUnknown*>(object);
  // The inner IUnknown is an object separate from the outer one.
  EXPECT_NE(static_cast<void*>(outer.inner), static_cast<void*>(&outer));
  // The factory's lock plus the inner object's lock.
  EXPECT_EQ(ModuleLockCount(), 2);
  ASSERT_EQ(outer.QueryInterface(IID_IDispatch, &dispatch), S_OK);
  void* identity = nullptr;
  ASSERT_EQ(static_cast<IDispatch*>(dispatch)->QueryInterface(IID_IUnknown, &identity), S_OK);
  EXPECT_EQ(identity, static_cast<void*>(&outer));
  // From 1, the delegated IDispatch request and the IUnknown request made through it each added
  // one to the outer count, giving 3; the inner object's interfaces count against the outer
  // object.
  EXPECT_EQ(outer.references, 3u);
  outer.Release();
  static_cast<IDispatch*>(dispatch)->Release();
  // The inner IUnknown keeps its own count, and releasing it here brings that count to zero.
  EXPECT_EQ(outer.inner->Release(), 0u);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ObjectSafetyTest, OptionsFollowTheRequests) {
  enum Operation { kGet, kSet };
  struct Step {
    const char* name;
    Operation operation;
    IID iid;
    DWORD mask;     // kSet
    DWORD enabled;  // kSet
    HRESULT result;
    DWORD supported_out;  // kGet
    DWORD enabled_out;    // kGet
  };
  // The rows expect the value 1, caller safety, to be the only option supported, and only for
  // IDispatch. Setting 2, or asking for nothing, fails; clearing 1 is accepted but leaves it
  // enabled. Other interfaces the object has fail with E_FAIL, and interfaces it lacks fail with
  // E_NOINTERFACE.
  const Step steps[] = {
      {"new object", kGet, IID_IDispatch, 0, 0, S_OK, 1, 0},
      {"data safety only", kSet, IID_IDispatch, 2, 2, E_FAIL, 0, 0},
      {"still not enabled", kGet, IID_IDispatch, 0, 0, S_OK, 1, 0},
      {"enable caller safety", kSet, IID_IDispatch, 1, 1, S_OK, 0, 0},
      {"enabled", kGet, IID_IDispatch, 0, 0, S_OK, 1, 1},
      {"clearing is ignored", kSet, IID_IDispatch, 1, 0, S_OK, 0, 0},
      {"still enabled", kGet, IID_IDispatch, 0, 0, S_OK, 1, 1},
      {"nothing asked", kSet, IID_IDispatch, 0, 0, E_FAIL, 0, 0},
      {"ILodestar", kGet, IID_ILodestar, 0, 0, E_FAIL, 0, 0},
      {"IUnknown", kGet, IID_IUnknown, 0, 0, E_FAIL, 0, 0},
      {"IObjectSafety", kGet, IID_IObjectSafety, 0, 0, E_FAIL, 0, 0},
      {"set on ILodestar", kSet, IID_ILodestar, 1, 1, E_FAIL, 0, 0},
      {"IPersistStreamInit", kGet, IID_IPersistStreamInit, 0, 0, E_NOINTERFACE, 0, 0},
      {"IPersistStorage", kGet, IID_IPersistStorage, 0, 0, E_NOINTERFACE, 0, 0},
      {"set on IPersistStorage", kSet, IID_IPersistStorage, 2, 2, E_NOINTERFACE, 0, 0},
      {"IClassFactory", kGet, IID_IClassFactory, 0, 0, E_NOINTERFACE, 0, 0},
  };
  void* object = nullptr;
  ASSERT_EQ(CLodestar::Create(IID_IObjectSafety, &object), S_OK);
  auto* safety = static_cast<IObjectSafety*>(object);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.operation == kSet) {
      EXPECT_EQ(safety->SetInterfaceSafetyOptions(step.iid, step.mask, step.enabled), step.result);
      continue;
    }
    // Both outputs start at 77, so a failing Get must visibly write zeros to them.
    DWORD supported = 77;
    DWORD enabled = 77;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(step.iid, &supported, &enabled), step.result);
    EXPECT_EQ(supported, step.supported_out);
    EXPECT_EQ(enabled, step.enabled_out);
  }
  DWORD supported = 0;
  // A null pointer for either output makes Get fail.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_FAIL);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &supported), E_FAIL);
  safety->Release();
}

// ----------------------------------------------------------- registration

std::set<std::string> RegisteredEntries(const std::string& module) {
  // Expected dump after registration: each key appears as its path and each value as
  // path|name=data, with an empty name for the default value; module is the registered library
  // path and also feeds HelpDirectory.
  const std::string clsid = "{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}";
  const std::string libid = "{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}";
  const std::string iid = "{6F2D9B18-E4A3-47C5-9D60-1B8E3A7C52F4}";
  const std::string key = "CLSID\\" + clsid;
  const std::string typelib = "TypeLib\\" + libid;
  const std::string interface_key = "Interface\\" + iid;
  return {
      // The class's script.
      "Orrery.Lodestar.1",
      "Orrery.Lodestar.1|=Lodestar Class",
      "Orrery.Lodestar.1\\CLSID",
      "Orrery.Lodestar.1\\CLSID|=" + clsid,
      "Orrery.Lodestar",
      "Orrery.Lodestar|=Lodestar Class",
      "Orrery.Lodestar\\CLSID",
      "Orrery.Lodestar\\CLSID|=" + clsid,
      "Orrery.Lodestar\\CurVer",
      "Orrery.Lodestar\\CurVer|=Orrery.Lodestar.1",
      "CLSID",
      key,
      key + "|=Lodestar Class",
      key + "\\ProgID",
      key + "\\ProgID|=Orrery.Lodestar.1",
      key + "\\VersionIndependentProgID",
      key + "\\VersionIndependentProgID|=Orrery.Lodestar",
      key + "\\Programmable",
      key + "\\InprocServer32",
      key + "\\InprocServer32|=" + module,
      key + "\\InprocServer32|ThreadingModel=Apartment",
      key + "\\TypeLib",
      key + "\\TypeLib|=" + libid,
      // The type library's registration.
      "TypeLib",
      typelib,
      typelib + "\\1.0",
      typelib + "\\1.0|=Orrery 1.0 Type Library",
      typelib + "\\1.0\\FLAGS",
      typelib + "\\1.0\\FLAGS|=0",
      typelib + "\\1.0\\HELPDIR",
      typelib + "\\1.0\\HELPDIR|=" + HelpDirectory(module),
      typelib + "\\1.0\\409",
      typelib + "\\1.0\\409\\linux64",
      typelib + "\\1.0\\409\\linux64|=" + module,
      "Interface",
      interface_key,
      interface_key + "|=ILodestar",
      interface_key + "\\ProxyStubClsid32",
      interface_key + "\\ProxyStubClsid32|={00020424-0000-0000-C000-000000000046}",
      interface_key + "\\TypeLib",
      interface_key + "\\TypeLib|=" + libid,
      interface_key + "\\TypeLib|Version=1.0",
  };
}

class RegistrationTest : public testing::Test {
 protected:
  // Creates the key if it is missing and writes a REG_SZ whose size counts the terminating zero; a
  // null name writes the key's default value. An ASSERT failing in this void helper ends only the
  // helper, not the calling test.
  static void SetString(const std::string& path, const char* name, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>(data.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // A member, so it exists for the whole test, before any registry call in the body.
  test_support::TemporaryStore store_;
};

TEST_F(RegistrationTest, WritesExactlyTheTableEntriesAndRemovesThem) {
  const std::string module = ModulePath();
  ASSERT_FALSE(module.empty());
  // The registered path must be absolute, since it is written under InprocServer32 and into the
  // type library key.
  ASSERT_EQ(module.front(), '/');

  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(test_support::DumpClassesRoot(), RegisteredEntries(module));
  // Registering again changes nothing.
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(test_support::DumpClassesRoot(), RegisteredEntries(module));

  // The version-independent identifier resolves through CurVer.
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Orrery.Lodestar", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Lodestar);
  clsid = {};
  // A lower-case lookup of the versioned identifier must succeed too.
  EXPECT_EQ(CLSIDFromProgID(u"orrery.lodestar.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Lodestar);

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  const std::set<std::string> roots = {"CLSID", "Interface", "TypeLib"};
  // Only the three root keys remain after unregistering.
  EXPECT_EQ(test_support::DumpClassesRoot(), roots);
  EXPECT_EQ(CLSIDFromProgID(u"Orrery.Lodestar", &clsid), CO_E_CLASSSTRING);
  // Unregistering what is not there is no failure.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(test_support::DumpClassesRoot(), roots);
}

TEST_F(RegistrationTest, ScriptTextNamesTheClassAndLibrary) {
  for (const RegistrationKey& key : kLodestarRegistrationScript) {
    SCOPED_TRACE(key.path);
    const std::string path = key.path;
    if (path.rfind("CLSID\\", 0) == 0) {
      EXPECT_EQ(ParseGuid(path.substr(6, 38)), CLSID_Lodestar);
    }
    if (path.ends_with("\\CLSID")) {
      EXPECT_EQ(ParseGuid(key.default_value), CLSID_Lodestar);
    }
    if (path.ends_with("\\TypeLib")) {
      EXPECT_EQ(ParseGuid(key.default_value), LIBID_ORRERYLib);
    }
  }
}

TEST_F(RegistrationTest, KeepsWhatOthersRegistered) {
  // A stale subkey of the class key goes when the class is registered anew;
  // another program's class, a foreign value in a program identifier key
  // and another version of the library stay when it is unregistered.
  SetString(std::string(kClassKey) + "\\LocalServer32", nullptr, "/old/server");
  SetString("CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr, "Other Class");
  ASSERT_EQ(DllRegisterServer(), S_OK);
  std::set<std::string> registered = RegisteredEntries(ModulePath());
  registered.insert("CLSID\\{11111111-2222-3333-4444-555555555555}");
  registered.insert("CLSID\\{11111111-2222-3333-4444-555555555555}|=Other Class");
  EXPECT_EQ(test_support::DumpClassesRoot(), registered);
  // Planted after registering, so unregistering meets a foreign value under the program identifier
  // key and another library version.
  SetString("Orrery.Lodestar", "Owner", "someone else");
  SetString("TypeLib\\{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}\\2.0\\0\\linux64", nullptr,
            "/opt/orrery2/liborrery.so");
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  // The program identifier key keeps its default value as well as the foreign one, and the 2.0
  // version keeps its whole chain down to its path.
  const std::set<std::string> expected = {
      "CLSID",
      "CLSID\\{11111111-2222-3333-4444-555555555555}",
      "CLSID\\{11111111-2222-3333-4444-555555555555}|=Other Class",
      "Orrery.Lodestar",
      "Orrery.Lodestar|=Lodestar Class",
      "Orrery.Lodestar|Owner=someone else",
      "Interface",
      "TypeLib",
      "TypeLib\\{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}",
      "TypeLib\\{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}\\2.0",
      "TypeLib\\{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}\\2.0\\0",
      "TypeLib\\{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}\\2.0\\0\\linux64",
      "TypeLib\\{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}\\2.0\\0\\linux64|=/opt/orrery2/liborrery.so",
  };
  EXPECT_EQ(test_support::DumpClassesRoot(), expected);
}

TEST_F(RegistrationTest, DamagedStoreIsReportedNotOverwritten) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::string hive = RegistryHivePath(HKEY_CLASSES_ROOT);
  ASSERT_FALSE(hive.empty());
  const std::string damaged = "not a hive\n";
  {
    // Truncates the hive file and fills it with text that is not a hive.
    std::ofstream out(hive, std::ios::binary | std::ios::trunc);
    out << damaged;
  }
  const HRESULT bad_store = HRESULT_FROM_WIN32(ERROR_BADDB);
  // Every entry point that reads the store must report ERROR_BADDB: register, unregister,
  // identifier lookup, creation and type library lookup.
  EXPECT_EQ(DllRegisterServer(), bad_store);
  EXPECT_EQ(DllUnregisterServer(), bad_store);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Orrery.Lodestar", &clsid), bad_store);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Lodestar, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            bad_store);
  std::string path;
  EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_ORRERYLib, 1, 0, 0x409, &path), bad_store);
  // The file must still hold exactly the damaged text, so no failed call wrote over it.
  EXPECT_EQ(test_support::ReadTextFile(hive), damaged);
}

TEST_F(RegistrationTest, TypeLibraryIsFoundByLocale) {
  std::string path;
  EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_ORRERYLib, 1, 0, 0x409, &path), TYPE_E_LIBNOTREGISTERED);
  // Registers locale 0x409 only, with /lib/ as the help directory.
  ASSERT_EQ(RegisterTypeLibrary(kLodestarTypeLibrary, "/lib/orrery.so", "/lib/"), S_OK);
  struct Row {
    LCID lcid;
    HRESULT result;
  };
  // The locale, its primary language, the neutral locale; never another
  // language.
  const Row rows[] = {
      {0x409, S_OK}, {0x809, TYPE_E_LIBNOTREGISTERED}, {0x404, TYPE_E_LIBNOTREGISTERED}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lcid);
    path.clear();
    EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_ORRERYLib, 1, 0, row.lcid, &path), row.result);
    EXPECT_EQ(path, row.result == S_OK ? "/lib/orrery.so" : "");
  }
  // Adds key 9, the primary language of 0x809 (0x809 & 0x3FF = 9), and key 0, the neutral locale.
  // 0x809 then finds the English path, while 0x404, primary language 4, falls back to the neutral
  // one.
  SetString("TypeLib\\{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}\\1.0\\9\\linux64", nullptr,
            "/lib/english.so");
  SetString("TypeLib\\{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}\\1.0\\0\\linux64", nullptr,
            "/lib/neutral.so");
  EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_ORRERYLib, 1, 0, 0x809, &path), S_OK);
  EXPECT_EQ(path, "/lib/english.so");
  EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_ORRERYLib, 1, 0, 0x404, &path), S_OK);
  EXPECT_EQ(path, "/lib/neutral.so");
  // Version 2.0 was never registered.
  EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_ORRERYLib, 2, 0, 0x409, &path), TYPE_E_LIBNOTREGISTERED);
  // A null output path is refused.
  EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_ORRERYLib, 1, 0, 0x409, nullptr), E_POINTER);
}

TEST(ModuleResourcesTest, VersionInformation) {
  EXPECT_STREQ(kModuleVersionInfo.file_version_text, "1, 0, 0, 5");
  EXPECT_STREQ(kModuleVersionInfo.product_name, "Orrery Module");
  EXPECT_STREQ(kModuleVersionInfo.company_name, "Marrow");
  EXPECT_STREQ(kProjectName, "Orrery");
  EXPECT_EQ(kProjectNameStringId, 100);
  EXPECT_EQ(kRegistrationScriptResourceId, 101);
}

// ------------------------------------------------------------ script host

// ScriptHost drives an IDispatch as a script host does: every call by name.
class ScriptHost {
 public:
  explicit ScriptHost(IDispatch* object) : object_(object) {}

  // name is taken by value because GetIDsOfNames takes non-const pointers, and names points into
  // this copy.
  DISPID Id(std::u16string name) {
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    return id;
  }

  // Call passes the arguments, given in order, last first.
  HRESULT Call(std::u16string name, WORD flags, std::vector<VARIANT> arguments, VARIANT* result,
               EXCEPINFO* exception = nullptr) {
    // Invoke expects the last argument first, so a reversed copy is passed. The VARIANTs are
    // shallow copies, so by-reference arguments still point at the caller's variables, and owned
    // values stay the caller's to clear.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    // Positional arguments only: no named-argument IDs, and a count of 0.
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return object_->Invoke(Id(std::move(name)), IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                           result, exception, nullptr);
  }

 private:
  IDispatch* object_;
};

// The caller owns the returned array and clears it with VariantClear; memcpy is skipped for an
// empty input.
VARIANT ByteArray(const std::string& bytes) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!bytes.empty()) std::memcpy(value.parray->pvData, bytes.data(), bytes.size());
  return value;
}

// A non-owning VT_BYREF|VT_VARIANT link, the form scripting hosts use for output arguments.
VARIANT VariantReference(VARIANT* target) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BYREF | VT_VARIANT;
  value.pvarVal = target;
  return value;
}

// Returns marker text instead of failing, so a value that is not a byte array shows up as a plain
// mismatch in the comparison.
std::string ArrayBytes(const VARIANT& value) {
  if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr) return "<not a byte array>";
  return std::string(static_cast<const char*>(value.parray->pvData),
                     value.parray->rgsabound[0].cElements);
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // Each char is taken as unsigned, so bytes above 0x7F do not shift to a negative index.
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// Reads a file from the directory the build supplies as ORRERY_TEST_DATA_DIR.
std::string Fixture(const std::string& name) {
  return test_support::ReadTextFile(std::string(ORRERY_TEST_DATA_DIR) + "/" + name);
}

class ScriptHostTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("ORRERY_ACP")) saved_acp_ = value;
    // Names render in Big5; the library reads its code page on first use.
    setenv("ORRERY_ACP", "CP950", 1);
  }
  // Restores or unsets the variable; unlike ConversionTest, nothing is reloaded here.
  void TearDown() override {
    if (saved_acp_) {
      setenv("ORRERY_ACP", saved_acp_->c_str(), 1);
    } else {
      unsetenv("ORRERY_ACP");
    }
  }

  test_support::TemporaryStore store_;
  // Empty when ORRERY_ACP was unset before the test.
  std::optional<std::string> saved_acp_;
};

TEST_F(ScriptHostTest, CreatesAndDrivesTheRegisteredLibrary) {
  // Registration as a setup tool does it: load the library and call its
  // DllRegisterServer. The handle stays open to ask DllCanUnloadNow later;
  // the loader's own dlopen of the registered path gets the same library.
  void* library = dlopen(ORRERY_COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto register_server = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
  auto unregister_server = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
  auto can_unload_now = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
  ASSERT_NE(register_server, nullptr);
  ASSERT_NE(unregister_server, nullptr);
  ASSERT_NE(can_unload_now, nullptr);
  ASSERT_EQ(register_server(), S_OK);
  // The registered path is the resolved real path of the library, so the dump is compared against
  // that instead of the path as given to dlopen.
  char* real = realpath(ORRERY_COMPONENT_LIBRARY, nullptr);
  ASSERT_NE(real, nullptr);
  const std::string library_path = real;
  std::free(real);
  EXPECT_EQ(test_support::DumpClassesRoot(), RegisteredEntries(library_path));
  // Registering alone takes no lock.
  EXPECT_EQ(can_unload_now(), S_OK);

  // Creation by the version-independent program identifier.
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Orrery.Lodestar", &clsid), S_OK);
  IDispatch* object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  // A live object keeps the library from unloading.
  EXPECT_EQ(can_unload_now(), S_FALSE);
  ScriptHost host(object);

  VARIANT certificate = ByteArray(Fixture("national_org.der"));
  VARIANT result;
  VariantInit(&result);
  // The certificate is passed by value as a byte array; the call must answer with a VT_I4 of 0.
  ASSERT_EQ(host.Call(u"SetCertificate", DISPATCH_METHOD, {certificate}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);
  VariantClear(&certificate);

  VARIANT subject;
  VariantInit(&subject);
  // Both flags are given, as a script host does for a name that may be a property or a method.
  ASSERT_EQ(host.Call(u"bstrSubject", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &subject), S_OK);
  ASSERT_EQ(subject.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(subject.bstrVal, SysStringLen(subject.bstrVal)),
            u"C=TW,L=臺北市,O=範例科技股份有限公司,OU=資訊安全部,CN=範例科技股份有限公司,"
            u"S=12345675");
  VariantClear(&subject);

  VARIANT card_type;
  VariantInit(&card_type);
  // The card type comes back through the by-reference VARIANT, filled in as a BSTR.
  ASSERT_EQ(host.Call(u"GetCardType", DISPATCH_METHOD, {VariantReference(&card_type)}, &result),
            S_OK);
  EXPECT_EQ(result.lVal, 0);
  ASSERT_EQ(card_type.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(card_type.bstrVal), u"HCA");
  VariantClear(&card_type);

  VARIANT issuer_key = ByteArray(Fixture("keys/ca1.rsapub.der"));
  ASSERT_EQ(host.Call(u"VerifyCertificate", DISPATCH_METHOD, {issuer_key}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);
  VariantClear(&issuer_key);

  // Scripting hosts pass variables by reference.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"abc");
  VARIANT digest;
  VariantInit(&digest);
  // The input text and the digest output are both passed by reference; the digest arrives as a
  // byte array, here 40 hex digits, which is 20 bytes.
  ASSERT_EQ(host.Call(u"sha1", DISPATCH_METHOD,
                      {VariantReference(&text), VariantReference(&digest)}, &result),
            S_OK);
  EXPECT_EQ(result.lVal, 0);
  EXPECT_EQ(Hex(ArrayBytes(digest)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  VariantClear(&text);
  VariantClear(&digest);

  VARIANT half_key_length;
  VariantInit(&half_key_length);
  half_key_length.vt = VT_I2;
  half_key_length.iVal = 256;
  VARIANT public_key;
  VARIANT private_key;
  VariantInit(&public_key);
  VariantInit(&private_key);
  // The half-key length goes by value as VT_I2, and both keys come back as byte arrays through
  // references.
  ASSERT_EQ(
      host.Call(u"ComKeyGeneration", DISPATCH_METHOD,
                {half_key_length, VariantReference(&public_key), VariantReference(&private_key)},
                &result),
      S_OK);
  EXPECT_EQ(result.lVal, 0);
  const std::string public_der = ArrayBytes(public_key);
  const std::string private_der = ArrayBytes(private_key);
  ASSERT_GE(public_der.size(), 2u);
  ASSERT_GE(private_der.size(), 2u);
  // Only the leading byte of each key is checked, and it must be 0x30.
  EXPECT_EQ(public_der[0], 0x30);
  EXPECT_EQ(private_der[0], 0x30);
  VariantClear(&public_key);
  VariantClear(&private_key);

  object->Release();
  EXPECT_EQ(can_unload_now(), S_OK);
  // Once nothing holds the library, CoFreeUnusedLibraries must drop the loader's copy, leaving no
  // loaded servers.
  CoFreeUnusedLibraries();
  EXPECT_EQ(LoadedServerCount(), 0u);

  ASSERT_EQ(unregister_server(), S_OK);
  const std::set<std::string> roots = {"CLSID", "Interface", "TypeLib"};
  EXPECT_EQ(test_support::DumpClassesRoot(), roots);
  // After unregistering, the class can be neither found by name nor created, and the out stays
  // null.
  EXPECT_EQ(CLSIDFromProgID(u"Orrery.Lodestar", &clsid), CO_E_CLASSSTRING);
  object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Lodestar, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // The test's own handle is closed last, after the loader has let go of its copy.
  dlclose(library);
}

}  // namespace
}  // namespace orrery
