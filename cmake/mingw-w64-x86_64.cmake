# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads flavour, which
# has std::thread and the C++ runtime's threading built in).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GF_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GF_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine. Its 64-bit loader is not always on the PATH (Debian's wine64 package
# puts it under /usr/lib/wine).
find_program(GF_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(GF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GF_WINE})
endif()
