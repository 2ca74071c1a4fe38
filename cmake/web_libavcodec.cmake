# libavcodec for the web build: Debian's ffmpeg source of the installed version, its six
# decoders built for wasm once into this build folder (cmake/web_libavcodec.sh).
set(GF_WEB_AVCODEC_DIR ${CMAKE_BINARY_DIR}/libavcodec)
set(GF_WEB_AVCODEC_LIBS ${GF_WEB_AVCODEC_DIR}/lib/libavcodec.a ${GF_WEB_AVCODEC_DIR}/lib/libavutil.a)
add_custom_command(
  OUTPUT ${GF_WEB_AVCODEC_LIBS}
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${GF_WEB_NODE_PATH}
          bash ${CMAKE_SOURCE_DIR}/cmake/web_libavcodec.sh ${GF_WEB_AVCODEC_DIR}/work ${GF_WEB_AVCODEC_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web_libavcodec.sh
  COMMENT "libavcodec for the web from Debian's ffmpeg source (the first time: some minutes)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(gf_web_avcodec_build DEPENDS ${GF_WEB_AVCODEC_LIBS})
add_library(gf_web_avcodec INTERFACE)
file(MAKE_DIRECTORY ${GF_WEB_AVCODEC_DIR}/include)
target_include_directories(gf_web_avcodec SYSTEM INTERFACE ${GF_WEB_AVCODEC_DIR}/include)
target_link_libraries(gf_web_avcodec INTERFACE ${GF_WEB_AVCODEC_LIBS})
add_dependencies(gf_web_avcodec gf_web_avcodec_build)
