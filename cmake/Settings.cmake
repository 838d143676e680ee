# Compiled-in settings. There is no configuration file: a release build passes the publisher's
# values with -D; the defaults point at the local demo world on loopback.
set(QM_PRODUCT_VERSION "1.0.0.1" CACHE STRING "Product version stored in the executable's version block")
set(QM_PATCH_HOST "127.0.0.1:18080" CACHE STRING "Host (and port) of the patch server")
set(QM_NA_WEB_HOST "127.0.0.1:18443" CACHE STRING "Host of the North-American web site")
set(QM_EU_WEB_HOST "127.0.0.1:18081" CACHE STRING "Host of the EU web site")
set(QM_EU_API_HOST "127.0.0.1" CACHE STRING "Host of the EU account lookup server (its port is fixed)")
set(QM_EU_API_PORT "446" CACHE STRING "Port of the EU account lookup server")
set(QM_NA_SUPPORT_ADDRESS "support@quillmire.example" CACHE STRING "North-American support address")
set(QM_APPID_NA "480001" CACHE STRING "Steam application ID of the North-American edition")
set(QM_APPID_EU "480002" CACHE STRING "Steam application ID of the EU edition")
set(QM_APPID_THIRD "480003" CACHE STRING "Steam application ID of the third edition")
set(QM_NA_WEB_SCHEME "https" CACHE STRING "Scheme of the North-American web site")

string(REPLACE "." ";" _qm_version_parts "${QM_PRODUCT_VERSION}")
list(LENGTH _qm_version_parts _qm_version_count)
if(NOT _qm_version_count EQUAL 4)
  message(FATAL_ERROR "QM_PRODUCT_VERSION must be four numbers joined by dots")
endif()
list(GET _qm_version_parts 0 QM_VERSION_1)
list(GET _qm_version_parts 1 QM_VERSION_2)
list(GET _qm_version_parts 2 QM_VERSION_3)
list(GET _qm_version_parts 3 QM_VERSION_4)

configure_file(${CMAKE_CURRENT_LIST_DIR}/LauncherSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/LauncherSettings.h @ONLY)

# A certificate the launcher's browser trusts for the North-American site on top of the system's
# store (a pinned certificate). The demo world's web service signs itself, so a build for it
# makes one (with its key, beside it) at configure time; a release build passes "" for none.
set(QM_NA_WEB_PINNED_CERT "${CMAKE_BINARY_DIR}/demo-world/na-web-cert.pem" CACHE FILEPATH
    "PEM certificate trusted for the North-American site; empty for none")
set(QM_DEMO_CERT "${CMAKE_BINARY_DIR}/demo-world/na-web-cert.pem")
set(QM_DEMO_KEY "${CMAKE_BINARY_DIR}/demo-world/na-web-key.pem")
if(QM_NA_WEB_PINNED_CERT STREQUAL QM_DEMO_CERT AND NOT EXISTS ${QM_DEMO_CERT})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/demo-world)
  execute_process(
    COMMAND openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=127.0.0.1
            -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
            -keyout ${QM_DEMO_KEY} -out ${QM_DEMO_CERT}
    RESULT_VARIABLE _qm_cert_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT _qm_cert_result EQUAL 0)
    message(FATAL_ERROR "openssl could not make the demo world's certificate")
  endif()
endif()
set(QM_NA_WEB_PINNED_CERT_PEM "")
if(QM_NA_WEB_PINNED_CERT)
  file(READ ${QM_NA_WEB_PINNED_CERT} QM_NA_WEB_PINNED_CERT_PEM)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/LauncherCertificate.h.in
               ${CMAKE_BINARY_DIR}/generated/LauncherCertificate.h @ONLY)

add_library(qm_settings INTERFACE)
target_include_directories(qm_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
