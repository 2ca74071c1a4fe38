# UCL, Debian's source of it (cmake/ucl_source.sh): the NRV2B compressor for the tools and the
# decoder a player runs once at start. One fetch serves every build folder of the clone.
set(GF_UCL_CACHE "${CMAKE_SOURCE_DIR}/build/_deps" CACHE PATH "Where Debian's UCL source is fetched to")
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/ucl_source.sh ${GF_UCL_CACHE} RESULT_VARIABLE ucl_fetched)
if(NOT ucl_fetched EQUAL 0)
  message(FATAL_ERROR "Debian's UCL source could not be had (cmake/ucl_source.sh)")
endif()
set(GF_UCL_SOURCE_DIR ${GF_UCL_CACHE}/ucl-1.03+repack-6)
