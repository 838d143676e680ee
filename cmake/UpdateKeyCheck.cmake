# The update keys judged at configure time: each must be the canonical encoding of an Ed25519
# point of the group's prime order, as the launcher requires of every key it trusts (a key of
# small order lets anyone sign). CMake cannot do the curve arithmetic, so a small program built
# with the host's C++ compiler and libsodium, from the launcher's own Ed25519 source, judges
# them; it is the same for a Linux, a Windows (cross-compiled here) and a publisher's build.
# It is built once per build tree and again only when its sources or the compiler change.
#   qm_check_update_keys(KEY...)   stops configure naming each refused key and why

get_filename_component(_qm_key_check_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(_qm_key_check_sources ${_qm_key_check_root}/cmake/UpdateKeyCheck.cpp
    ${_qm_key_check_root}/platform/crypto/Ed25519.cpp)

function(qm_check_update_keys)
  if(ARGC EQUAL 0)
    return()
  endif()
  # Not the project's compiler, which may make Windows programs: the checker runs here.
  find_program(QM_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH
               DOC "The host's C++ compiler, for configure's check of the update keys")
  if(NOT QM_HOST_CXX)
    message(FATAL_ERROR "QM_UPDATE_PUBLIC_KEY: configure checks the update keys with a small "
                        "program built by the host's C++ compiler, and none was found "
                        "(Debian: g++; or pass -DQM_HOST_CXX=<compiler>)")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/update-key-check)
  set(checker ${dir}/qm_update_key_check)
  set(stamp "${QM_HOST_CXX}")
  foreach(source ${_qm_key_check_sources})
    file(SHA256 ${source} digest)
    string(APPEND stamp " ${digest}")
  endforeach()
  set(built "")
  if(EXISTS ${dir}/stamp)
    file(READ ${dir}/stamp built)
  endif()
  if(NOT EXISTS ${checker} OR NOT built STREQUAL stamp)
    file(MAKE_DIRECTORY ${dir})
    file(REMOVE ${dir}/stamp)
    execute_process(COMMAND ${QM_HOST_CXX} -std=c++20 -O1 -I${_qm_key_check_root}
                            ${_qm_key_check_sources}
                            -o ${checker} -lsodium
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "QM_UPDATE_PUBLIC_KEY: configure checks the update keys with a small "
                          "program built by ${QM_HOST_CXX} over the host's libsodium (Debian: "
                          "libsodium-dev), and it could not be built:\n${output}")
    endif()
    file(WRITE ${dir}/stamp "${stamp}")
  endif()
  execute_process(COMMAND ${checker} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(STRIP "${output}" output)
    string(REPLACE "\n" "\n  " output "${output}")
    message(FATAL_ERROR "QM_UPDATE_PUBLIC_KEY: a launcher trusts only valid Ed25519 public "
                        "keys (qm_publish keygen prints one); refused:\n  ${output}")
  endif()
endfunction()
