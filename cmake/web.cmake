# The web build with Debian's emscripten (docs/web.md). Its link step runs Node scripts that
# need the acorn parser, which Debian keeps in /usr/share/nodejs.
set(GF_WEB_NODE_PATH /usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${GF_WEB_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${GF_WEB_NODE_PATH})
include(${CMAKE_CURRENT_LIST_DIR}/web_libavcodec.cmake)
