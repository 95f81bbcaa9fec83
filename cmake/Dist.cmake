# The release package (target `dist`): decoder-VERSION-win32.zip in DECODER_DIST_DIR
# with Decoder.dll, the reference host, the header a host builds against, the README,
# the license and the notices of the runtime linked in, in one folder of the
# package's name.
set(DECODER_DIST_DIR "${CMAKE_BINARY_DIR}/dist" CACHE PATH "Where the release package is written")
set(dist_name decoder-${PROJECT_VERSION}-win32)
set(dist_stage ${CMAKE_BINARY_DIR}/dist-stage)
set(dist_folder ${dist_stage}/${dist_name})
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${dist_folder}/bin ${dist_folder}/include ${DECODER_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Decoder> $<TARGET_FILE:decoder-host> ${dist_folder}/bin
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/host/decoder_abi.h ${dist_folder}/include
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
          ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES ${dist_folder}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${DECODER_DIST_DIR}/${dist_name}.zip
  COMMAND ${CMAKE_COMMAND} -E chdir ${dist_stage}
          ${CMAKE_COMMAND} -E tar cf ${DECODER_DIST_DIR}/${dist_name}.zip --format=zip ${dist_name}
  DEPENDS Decoder decoder-host
  COMMENT "Packing ${DECODER_DIST_DIR}/${dist_name}.zip"
  VERBATIM)
