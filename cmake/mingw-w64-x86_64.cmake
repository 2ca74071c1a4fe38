# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the POSIX-threads flavour that
# scripts/setup.sh installs (the program's own threads are Win32's: platform/render_thread_win32.cpp).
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

# Tests run under Wine, through the script that finds it and sets its environment.
get_filename_component(GF_WINE ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${GF_WINE})
