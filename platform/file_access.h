// Opening a file named in the ANSI code page, as the certificate holder
// reads one: the name reaches the file system as the system's file API
// would pass it, and the descriptor reads bytes unchanged.
#ifndef ORRERY_PLATFORM_FILE_ACCESS_H_
#define ORRERY_PLATFORM_FILE_ACCESS_H_

namespace orrery::platform {

// OpenAnsiPathForReading opens a NUL-terminated ANSI path read-only in
// binary mode, not inherited by child processes and without waiting on a
// FIFO's writer. Gives a C runtime file descriptor (read, fstat, close), or
// -1 with errno set; null gives -1.
[[nodiscard]] int OpenAnsiPathForReading(const char* ansi_path);

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_FILE_ACCESS_H_
