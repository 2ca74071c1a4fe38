# libavcodec for the web build: Debian's ffmpeg source of the installed version, its six
# decoders built for wasm once into this build folder (cmake/web_libavcodec.sh).
set(GF_WEB_AVCODEC_DIR ${CMAKE_BINARY_DIR}/libavcodec)
set(GF_WEB_AVCODEC_LIBS ${GF_WEB_AVCODEC_DIR}/lib/libavcodec.a ${GF_WEB_AVCODEC_DIR}/lib/libavutil.a)
# Its licence and where its source came from, beside the wasm, for the page to show and offer.
set(GF_WEB_AVCODEC_NOTICES ${CMAKE_BINARY_DIR}/libavcodec-LICENSE.txt ${CMAKE_BINARY_DIR}/libavcodec-SOURCE.txt)
add_custom_command(
  OUTPUT ${GF_WEB_AVCODEC_LIBS} ${GF_WEB_AVCODEC_NOTICES}
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${GF_WEB_NODE_PATH}
          bash ${CMAKE_SOURCE_DIR}/cmake/web_libavcodec.sh ${GF_WEB_AVCODEC_DIR}/work ${GF_WEB_AVCODEC_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${GF_WEB_AVCODEC_DIR}/COPYING.LGPLv2.1 ${CMAKE_BINARY_DIR}/libavcodec-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${GF_WEB_AVCODEC_DIR}/SOURCE.txt ${CMAKE_BINARY_DIR}/libavcodec-SOURCE.txt
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web_libavcodec.sh
  COMMENT "libavcodec for the web from Debian's ffmpeg source (the first time: some minutes)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(gf_web_avcodec_build DEPENDS ${GF_WEB_AVCODEC_LIBS} ${GF_WEB_AVCODEC_NOTICES})
add_library(gf_web_avcodec INTERFACE)
file(MAKE_DIRECTORY ${GF_WEB_AVCODEC_DIR}/include)
target_include_directories(gf_web_avcodec SYSTEM INTERFACE ${GF_WEB_AVCODEC_DIR}/include)
target_link_libraries(gf_web_avcodec INTERFACE ${GF_WEB_AVCODEC_LIBS})
add_dependencies(gf_web_avcodec gf_web_avcodec_build)
