# Runs PROBE from a fresh WORK_DIR that holds only it and LIBRARY, with the build folder out of
# reach (no LD_LIBRARY_PATH), and expects it to load that library. EMULATOR, when given, runs
# the probe (Wine for the Windows build, where a program looks for its DLLs in its own folder).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${PROBE} ${LIBRARY} DESTINATION ${WORK_DIR})
get_filename_component(probe_name ${PROBE} NAME)
get_filename_component(library_name ${LIBRARY} NAME)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH SteamAppId=480001
          ${EMULATOR} ${WORK_DIR}/${probe_name}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
# Removing the library must then break the probe, or it was found somewhere else.
file(REMOVE ${WORK_DIR}/${library_name})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH SteamAppId=480001
          ${EMULATOR} ${WORK_DIR}/${probe_name}
  RESULT_VARIABLE result_without OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE ${WORK_DIR})
# A Windows program's text output ends its lines with CR LF.
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT result EQUAL 0 OR NOT output STREQUAL "appid=480001\n")
  message(FATAL_ERROR "probe beside its library failed (${result}): ${output}${error}")
endif()
if(result_without EQUAL 0)
  message(FATAL_ERROR "probe ran without the library beside it: it loads one from elsewhere")
endif()
