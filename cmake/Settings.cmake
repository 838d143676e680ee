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
set(QM_EU_API_SCHEME "https" CACHE STRING "Scheme of the EU account lookup (http for a peer without TLS)")
if(NOT QM_EU_API_SCHEME MATCHES "^https?$")
  message(FATAL_ERROR "QM_EU_API_SCHEME must be http or https")
endif()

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
# The one certificate the account lookup accepts (libcurl checks the peer against it alone);
# empty: the system's store.
set(QM_EU_API_PINNED_CERT "${QM_DEMO_CERT}" CACHE FILEPATH
    "PEM certificate the EU account lookup pins; empty for the system's store")
if((QM_NA_WEB_PINNED_CERT STREQUAL QM_DEMO_CERT OR QM_EU_API_PINNED_CERT STREQUAL QM_DEMO_CERT)
   AND NOT EXISTS ${QM_DEMO_CERT})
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
set(QM_EU_API_PINNED_CERT_PEM "")
if(QM_EU_API_PINNED_CERT)
  file(READ ${QM_EU_API_PINNED_CERT} QM_EU_API_PINNED_CERT_PEM)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/LauncherCertificate.h.in
               ${CMAKE_BINARY_DIR}/generated/LauncherCertificate.h @ONLY)

# The publisher's Ed25519 public key (64 lowercase hexadecimal digits): an update is installed
# only when its executable carries the publisher's signature. "demo" makes the demo world's key
# pair at configure time (the private key stays in the build tree, for the demo and the tests to
# publish with); empty checks the MD5 descriptor only. A release build passes the publisher's key.
set(QM_UPDATE_PUBLIC_KEY "demo" CACHE STRING
    "Publisher's Ed25519 public key as 64 hex digits; demo: the demo world's; empty: MD5 only")
set(QM_DEMO_UPDATE_KEY "${CMAKE_BINARY_DIR}/demo-world/update-signing-key.pem")
set(QM_UPDATE_PUBLIC_KEY_HEX "${QM_UPDATE_PUBLIC_KEY}")
if(QM_UPDATE_PUBLIC_KEY STREQUAL "demo")
  if(NOT EXISTS ${QM_DEMO_UPDATE_KEY})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/demo-world)
    execute_process(COMMAND openssl genpkey -algorithm ed25519 -out ${QM_DEMO_UPDATE_KEY}
                    RESULT_VARIABLE _qm_key_result OUTPUT_QUIET ERROR_QUIET)
    if(NOT _qm_key_result EQUAL 0)
      message(FATAL_ERROR "openssl could not make the demo world's update signing key")
    endif()
    file(CHMOD ${QM_DEMO_UPDATE_KEY} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  # The raw key is the last 32 bytes of the public key's DER form.
  execute_process(COMMAND openssl pkey -in ${QM_DEMO_UPDATE_KEY} -pubout -outform DER
                  -out ${CMAKE_BINARY_DIR}/demo-world/update-public-key.der
                  RESULT_VARIABLE _qm_key_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT _qm_key_result EQUAL 0)
    message(FATAL_ERROR "openssl could not read the demo world's update signing key")
  endif()
  file(READ ${CMAKE_BINARY_DIR}/demo-world/update-public-key.der _qm_der HEX)
  string(LENGTH "${_qm_der}" _qm_der_length)
  math(EXPR _qm_key_start "${_qm_der_length} - 64")
  string(SUBSTRING "${_qm_der}" ${_qm_key_start} 64 QM_UPDATE_PUBLIC_KEY_HEX)
endif()
if(NOT QM_UPDATE_PUBLIC_KEY_HEX STREQUAL "" AND NOT QM_UPDATE_PUBLIC_KEY_HEX MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "QM_UPDATE_PUBLIC_KEY must be 64 lowercase hexadecimal digits, demo or empty")
endif()
string(LENGTH "${QM_UPDATE_PUBLIC_KEY_HEX}" _qm_key_length)
if(NOT _qm_key_length EQUAL 0 AND NOT _qm_key_length EQUAL 64)
  message(FATAL_ERROR "QM_UPDATE_PUBLIC_KEY must be 64 lowercase hexadecimal digits, demo or empty")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT QM_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-f]+$")
  message(WARNING "A Release build without the publisher's update key (QM_UPDATE_PUBLIC_KEY is "
                  "'${QM_UPDATE_PUBLIC_KEY}'): pass -DQM_UPDATE_PUBLIC_KEY=<64 hex digits>")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/UpdateKey.h.in ${CMAKE_BINARY_DIR}/generated/UpdateKey.h
               @ONLY)

add_library(qm_settings INTERFACE)
target_include_directories(qm_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
