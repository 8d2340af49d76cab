# Cross build of the Windows DLL (Orrery.dll) for i686 with mingw-w64:
#   cmake -S . -B build-win-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#   cmake --build build-win-i686
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORRERY_MINGW_TRIPLE i686-w64-mingw32)

# The posix thread model: the component uses std::mutex, which the win32
# model of this GCC lacks. winpthread is linked statically with the rest.
set(CMAKE_C_COMPILER ${ORRERY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORRERY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORRERY_MINGW_TRIPLE}-windres)
set(ORRERY_WIDL ${ORRERY_MINGW_TRIPLE}-widl)
set(ORRERY_WIDL_TARGET_FLAG --win32)

# Every processor that runs a supported Windows has SSE2; with it the
# vector code of the digests keeps the ABI GCC expects.
set(CMAKE_C_FLAGS_INIT -msse2)
set(CMAKE_CXX_FLAGS_INIT -msse2)

set(CMAKE_FIND_ROOT_PATH /usr/${ORRERY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
