# qm_embed_resource(<target> FILE <path> SYMBOL <name>)
#
# Compiles the bytes of <path> into <target> as `qm::res_data::<name>` (const unsigned char[])
# and `qm::res_data::<name>Size` (std::size_t). The source is regenerated whenever the file
# changes, so an edited page or redrawn picture reaches the binary on the next build.
set(QM_EMBED_FILE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(qm_embed_resource target)
  cmake_parse_arguments(ARG "" "FILE;SYMBOL" "" ${ARGN})
  if(NOT ARG_FILE OR NOT ARG_SYMBOL)
    message(FATAL_ERROR "qm_embed_resource: FILE and SYMBOL are required")
  endif()
  get_filename_component(input ${ARG_FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${ARG_SYMBOL}
            -P ${QM_EMBED_FILE_SCRIPT}
    DEPENDS ${input} ${QM_EMBED_FILE_SCRIPT}
    COMMENT "Embedding ${ARG_FILE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
