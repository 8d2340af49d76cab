/* The server entry points called from C, as a C host calls them: the class
 * and interface identifiers arrive as plain pointers, possibly null and
 * possibly unaligned. Built with the sanitizers in the sanitizer build, where
 * a read of an unaligned GUID as a structure is reported. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t HRESULT;
typedef struct {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;

HRESULT DllGetClassObject(const GUID* rclsid, const GUID* riid, void** ppv);
HRESULT DllCanUnloadNow(void);

static const GUID kClsidLodestar = {
    0x3D8B2E41, 0x7C65, 0x4A09, {0xB1, 0xF3, 0x5E, 0x2A, 0x90, 0xC4, 0xD7, 0x18}};
static const GUID kIidClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define S_OK ((HRESULT)0)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_POINTER ((HRESULT)0x80004003u)

static int failures = 0;

static void Expect(const char* name, HRESULT got, HRESULT want) {
  if (got != want) {
    fprintf(stderr, "%s: got 0x%08x, want 0x%08x\n", name, (unsigned)got, (unsigned)want);
    ++failures;
  }
}

/* IUnknown::Release, the third slot of the object's first table. */
static uint32_t Release(void* object) {
  typedef uint32_t (*ReleaseFunction)(void*);
  ReleaseFunction* table = *(ReleaseFunction**)object;
  return table[2](object);
}

int main(void) {
  void* object = &object;
  Expect("null class identifier", DllGetClassObject(NULL, &kIidClassFactory, &object),
         E_INVALIDARG);
  if (object != NULL) {
    fprintf(stderr, "null class identifier: out pointer not cleared\n");
    ++failures;
  }
  object = &object;
  Expect("null interface identifier", DllGetClassObject(&kClsidLodestar, NULL, &object),
         E_INVALIDARG);
  if (object != NULL) {
    fprintf(stderr, "null interface identifier: out pointer not cleared\n");
    ++failures;
  }
  Expect("all null", DllGetClassObject(NULL, NULL, NULL), E_POINTER);

  /* Both identifiers one byte off their alignment. */
  unsigned char clsid_bytes[sizeof(GUID) + 1];
  unsigned char iid_bytes[sizeof(GUID) + 1];
  memcpy(clsid_bytes + 1, &kClsidLodestar, sizeof(GUID));
  memcpy(iid_bytes + 1, &kIidClassFactory, sizeof(GUID));
  object = NULL;
  Expect("unaligned identifiers",
         DllGetClassObject((const GUID*)(const void*)(clsid_bytes + 1),
                           (const GUID*)(const void*)(iid_bytes + 1), &object),
         S_OK);
  if (object != NULL) Release(object);
  Expect("unloadable afterwards", DllCanUnloadNow(), S_OK);

  if (failures == 0) printf("all export calls from C behaved\n");
  return failures == 0 ? 0 : 1;
}
