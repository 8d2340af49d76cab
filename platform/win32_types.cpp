/*
 * Keeps one last-error value per thread, so each thread reads only its own.
 */
#include "platform/win32_types.h"

namespace orrery::platform {

namespace {
thread_local DWORD last_error = 0;
}  // namespace

DWORD GetLastError() { return last_error; }

void SetLastError(DWORD error) { last_error = error; }

}  // namespace orrery::platform
