# Cross build of the Windows DLL (Orrery.dll) for x86_64 with mingw-w64:
#   cmake -S . -B build-win-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
#   cmake --build build-win-x86_64
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORRERY_MINGW_TRIPLE x86_64-w64-mingw32)

# The posix thread model: the component uses std::mutex, which the win32
# model of this GCC lacks. winpthread is linked statically with the rest.
set(CMAKE_C_COMPILER ${ORRERY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORRERY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORRERY_MINGW_TRIPLE}-windres)
set(ORRERY_WIDL ${ORRERY_MINGW_TRIPLE}-widl)
set(ORRERY_WIDL_TARGET_FLAG --win64)

set(CMAKE_FIND_ROOT_PATH /usr/${ORRERY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
