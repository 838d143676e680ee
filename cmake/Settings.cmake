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
set(QM_EU_WEB_SCHEME "https" CACHE STRING "Scheme of the EU web site")
set(QM_EU_API_SCHEME "https" CACHE STRING "Scheme of the EU account lookup (http for a peer without TLS)")
foreach(_qm_setting QM_NA_WEB_SCHEME QM_EU_WEB_SCHEME QM_EU_API_SCHEME)
  if(NOT ${_qm_setting} MATCHES "^https?$")
    message(FATAL_ERROR "${_qm_setting} must be http or https")
  endif()
endforeach()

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

# --- Trust: pinned certificates and the update's signing keys -------------------------------
# The demo world's web service signs its own certificate, and the demo publishes updates with a
# key pair of its own; both are made at configure time in the build tree, private halves
# included. They are for loopback only: a build whose patch server is elsewhere is a publisher's,
# and its configure stops on any of them (below) rather than ship a launcher anyone with this
# tree's files could serve.
set(QM_DEMO_CERT "${CMAKE_BINARY_DIR}/demo-world/na-web-cert.pem")
set(QM_DEMO_KEY "${CMAKE_BINARY_DIR}/demo-world/na-web-key.pem")
set(QM_DEMO_UPDATE_KEY "${CMAKE_BINARY_DIR}/demo-world/update-signing-key.pem")
# Written into the demo certificate's subject, so that a copy of it is known wherever it lies.
set(_qm_demo_mark "QuillMire demo world")

# Certificates the launcher's browser trusts for the web sites on top of the system's store,
# for a site whose certificate no public authority signed; empty: the system's store only.
set(QM_NA_WEB_PINNED_CERT "${QM_DEMO_CERT}" CACHE FILEPATH
    "PEM certificate trusted for the North-American site; empty for none")
set(QM_EU_WEB_PINNED_CERT "${QM_DEMO_CERT}" CACHE FILEPATH
    "PEM certificate trusted for the EU site; empty for none")
# The account lookup's service certificate: libcurl accepts only a chain to it and only its public
# key (so no other certificate it might sign passes); empty: the system's store.
set(QM_EU_API_PINNED_CERT "${QM_DEMO_CERT}" CACHE FILEPATH
    "PEM certificate (the service's own) the EU account lookup pins; empty for the system's store")
# The publisher's Ed25519 public keys: an update is installed only when its executable carries a
# signature by one of them (up to four, so a key can be rolled over). "demo" makes the demo
# world's key pair at configure time (the private key stays in the build tree, for the demo and
# the tests to publish with).
set(QM_UPDATE_PUBLIC_KEY "demo" CACHE STRING
    "Publisher's Ed25519 public keys, 64 hex digits each, separated by , or ; (at most 4); demo: the demo world's")
option(QM_UPDATE_UNSIGNED
       "Install updates on the MD5 descriptor alone, with no key (unsafe: see the configure warning)"
       OFF)
set(_qm_pinned_cert_settings QM_NA_WEB_PINNED_CERT QM_EU_WEB_PINNED_CERT QM_EU_API_PINNED_CERT)
foreach(_qm_setting ${_qm_pinned_cert_settings})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${${_qm_setting}}")
endforeach()

# A host setting is host[:port] and nothing else: letters, digits, '.' and '-', or an IPv6
# address in brackets, and a port 1-65535. It goes into the launcher's addresses as it is, so any
# other character (a '@' of user information, a '/' of a path) would hand libcurl or the browser
# another host than the one the checks below looked at. out: whether the host is loopback.
function(_qm_check_host setting allow_port out)
  set(value "${${setting}}")
  set(port "")
  set(name "")
  if(value MATCHES "^\\[([0-9A-Fa-f:.]+)\\](:([0-9]+))?$")
    set(name "${CMAKE_MATCH_1}")
    set(port "${CMAKE_MATCH_3}")
    if(NOT name MATCHES ":")
      set(name "")
    endif()
  elseif(value MATCHES "^([A-Za-z0-9][A-Za-z0-9.-]*)(:([0-9]+))?$")
    set(name "${CMAKE_MATCH_1}")
    set(port "${CMAKE_MATCH_3}")
  endif()
  if(name STREQUAL "")
    if(allow_port)
      set(shape "host[:port]")
    else()
      set(shape "a host name or address")
    endif()
    message(FATAL_ERROR "${setting}='${value}' is not ${shape}: letters, digits, '.' and '-', or "
                        "an IPv6 address in brackets, then ':' and a port 1-65535")
  endif()
  if(NOT port STREQUAL "")
    string(LENGTH "${port}" length)
    if(NOT allow_port)
      message(FATAL_ERROR "${setting}='${value}' takes no port (its port is a setting of its own)")
    elseif(length GREATER 5 OR port LESS 1 OR port GREATER 65535)
      message(FATAL_ERROR "${setting}='${value}': the port must be 1-65535")
    endif()
  endif()
  string(TOLOWER "${name}" name)
  set(loopback OFF)
  if(name MATCHES "^127\\.[0-9]?[0-9]?[0-9]\\.[0-9]?[0-9]?[0-9]\\.[0-9]?[0-9]?[0-9]$"
     OR name STREQUAL "localhost" OR name STREQUAL "::1")
    set(loopback ON)
  endif()
  set(${out} ${loopback} PARENT_SCOPE)
endfunction()

# A build for the demo world: its patch server on loopback.
_qm_check_host(QM_PATCH_HOST ON _qm_loopback)
_qm_check_host(QM_NA_WEB_HOST ON _qm_na_web_loopback)
_qm_check_host(QM_EU_WEB_HOST ON _qm_eu_web_loopback)
_qm_check_host(QM_EU_API_HOST OFF _qm_eu_api_loopback)
string(LENGTH "${QM_EU_API_PORT}" _qm_port_length)
if(NOT QM_EU_API_PORT MATCHES "^[0-9]+$" OR _qm_port_length GREATER 5 OR QM_EU_API_PORT LESS 1
   OR QM_EU_API_PORT GREATER 65535)
  message(FATAL_ERROR "QM_EU_API_PORT='${QM_EU_API_PORT}' is not a port 1-65535")
endif()

# Plain http for a site or the lookup off loopback sends what it carries in the clear: only on
# purpose, and with a warning that says what.
option(QM_ALLOW_HTTP
       "Allow http for the web sites or the account lookup off loopback (unsafe: see the configure warning)"
       OFF)
set(_qm_clear "")
if(QM_NA_WEB_SCHEME STREQUAL "http" AND NOT _qm_na_web_loopback)
  string(APPEND _qm_clear "\n  QM_NA_WEB_SCHEME=http (${QM_NA_WEB_HOST}): the gate's address with "
         "the player's Steam session ticket, the sign-in and every member page")
endif()
if(QM_EU_WEB_SCHEME STREQUAL "http" AND NOT _qm_eu_web_loopback)
  string(APPEND _qm_clear "\n  QM_EU_WEB_SCHEME=http (${QM_EU_WEB_HOST}): the sign-up and member "
         "pages and what the player types into them")
endif()
if(QM_EU_API_SCHEME STREQUAL "http" AND NOT _qm_eu_api_loopback)
  string(APPEND _qm_clear "\n  QM_EU_API_SCHEME=http (${QM_EU_API_HOST}): the Steam session ticket "
         "in the request, the user name and the one-time password in the reply")
endif()
if(_qm_clear AND NOT QM_ALLOW_HTTP)
  message(FATAL_ERROR "Plain http off loopback sends in the clear, for anyone on the network path "
                      "to read or change:${_qm_clear}\nPass https, or -DQM_ALLOW_HTTP=ON to build "
                      "so on purpose.")
elseif(_qm_clear)
  message(WARNING "QM_ALLOW_HTTP=ON: this launcher sends in the clear, for anyone on the network "
                  "path to read or change:${_qm_clear}")
endif()

# The update keys as a list; "demo" stands for the demo world's key.
string(REPLACE "," ";" _qm_key_items "${QM_UPDATE_PUBLIC_KEY}")
set(_qm_keys "")
set(_qm_demo_key_asked OFF)
foreach(_qm_key IN LISTS _qm_key_items)
  string(STRIP "${_qm_key}" _qm_key)
  string(LENGTH "${_qm_key}" _qm_key_length)
  if(_qm_key STREQUAL "")
    continue()
  elseif(_qm_key STREQUAL "demo")
    set(_qm_demo_key_asked ON)
  elseif(NOT _qm_key MATCHES "^[0-9a-f]+$" OR NOT _qm_key_length EQUAL 64)
    message(FATAL_ERROR "QM_UPDATE_PUBLIC_KEY: '${_qm_key}' is no key: each must be 64 lowercase "
                        "hexadecimal digits (qm_publish keygen prints one), or demo")
  endif()
  list(APPEND _qm_keys "${_qm_key}")
endforeach()
list(REMOVE_DUPLICATES _qm_keys)
list(LENGTH _qm_keys _qm_key_count)
if(_qm_key_count GREATER 4)
  message(FATAL_ERROR "QM_UPDATE_PUBLIC_KEY names ${_qm_key_count} keys: at most 4")
endif()
if(_qm_key_count EQUAL 0 AND NOT QM_UPDATE_UNSIGNED)
  message(FATAL_ERROR "QM_UPDATE_PUBLIC_KEY is empty: pass the publisher's key "
                      "(-DQM_UPDATE_PUBLIC_KEY=<64 hex digits from qm_publish keygen>), or "
                      "-DQM_UPDATE_UNSIGNED=ON to install updates unsigned")
endif()
if(_qm_key_count GREATER 0 AND QM_UPDATE_UNSIGNED)
  message(FATAL_ERROR "QM_UPDATE_UNSIGNED=ON with update keys given: pass one or the other")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/UpdateKeyCheck.cmake)
set(_qm_given_keys ${_qm_keys})
list(REMOVE_ITEM _qm_given_keys demo)
qm_check_update_keys(${_qm_given_keys})
if(QM_UPDATE_UNSIGNED)
  message(WARNING "QM_UPDATE_UNSIGNED=ON: this launcher installs any update whose MD5 matches the "
                  "MD5 descriptor, and that descriptor comes from the same plain-HTTP patch server "
                  "as the executable, so anyone on the network path (or the server) can replace "
                  "the launcher with a program of their own, run with administrator rights. "
                  "Pass -DQM_UPDATE_PUBLIC_KEY=<publisher's key> instead.")
endif()

# The raw demo key: the last 32 bytes of the public key's DER form.
function(_qm_demo_key_hex out)
  execute_process(COMMAND openssl pkey -in ${QM_DEMO_UPDATE_KEY} -pubout -outform DER
                  -out ${CMAKE_BINARY_DIR}/demo-world/update-public-key.der
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl could not read the demo world's update signing key")
  endif()
  file(READ ${CMAKE_BINARY_DIR}/demo-world/update-public-key.der der HEX)
  string(LENGTH "${der}" length)
  math(EXPR start "${length} - 64")
  string(SUBSTRING "${der}" ${start} 64 hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# Whether a certificate file is the demo world's (by its mark; a copy anywhere counts).
function(_qm_is_demo_cert file out)
  set(${out} OFF PARENT_SCOPE)
  if(file STREQUAL QM_DEMO_CERT)
    set(${out} ON PARENT_SCOPE)
  elseif(EXISTS "${file}")
    execute_process(COMMAND openssl x509 -noout -subject -in "${file}"
                    OUTPUT_VARIABLE subject ERROR_QUIET)
    if(subject MATCHES "${_qm_demo_mark}")
      set(${out} ON PARENT_SCOPE)
    endif()
  endif()
endfunction()

# A publisher's configure stops on every piece of the demo world's trust, all named at once.
if(NOT _qm_loopback)
  set(_qm_faults "")
  set(_qm_demo_key_given OFF)
  if(NOT _qm_demo_key_asked AND EXISTS ${QM_DEMO_UPDATE_KEY})
    _qm_demo_key_hex(_qm_demo_hex)
    if(_qm_demo_hex IN_LIST _qm_keys)
      set(_qm_demo_key_given ON)
    endif()
  endif()
  if(_qm_demo_key_asked OR _qm_demo_key_given)
    string(APPEND _qm_faults "\n  QM_UPDATE_PUBLIC_KEY holds the demo world's key, whose private "
           "half lies in the build tree: pass -DQM_UPDATE_PUBLIC_KEY=<the publisher's key, 64 hex "
           "digits from qm_publish keygen>")
  endif()
  foreach(_qm_setting ${_qm_pinned_cert_settings})
    if(NOT ${_qm_setting} STREQUAL "")
      _qm_is_demo_cert("${${_qm_setting}}" _qm_demo)
      if(_qm_demo)
        string(APPEND _qm_faults "\n  ${_qm_setting} is the demo world's certificate, whose "
               "private key lies in the build tree: pass -D${_qm_setting}=<the site's own "
               "certificate, PEM> or -D${_qm_setting}= for the system's store")
      endif()
    endif()
  endforeach()
  if(_qm_faults)
    message(FATAL_ERROR "A build for the patch server ${QM_PATCH_HOST} (not loopback) must not "
                        "carry the demo world's trust:${_qm_faults}")
  endif()
endif()

# The demo certificate: a server's leaf (it may sign nothing), remade when an older build tree
# holds one that is not.
set(_qm_demo_cert_wanted OFF)
foreach(_qm_setting ${_qm_pinned_cert_settings})
  if(${_qm_setting} STREQUAL QM_DEMO_CERT)
    set(_qm_demo_cert_wanted ON)
  endif()
endforeach()
if(_qm_demo_cert_wanted)
  set(_qm_demo_cert_current OFF)
  if(EXISTS ${QM_DEMO_CERT} AND EXISTS ${QM_DEMO_KEY})
    execute_process(COMMAND openssl x509 -noout -subject -ext basicConstraints -in ${QM_DEMO_CERT}
                    OUTPUT_VARIABLE _qm_cert_text ERROR_QUIET)
    if(_qm_cert_text MATCHES "CA:FALSE" AND _qm_cert_text MATCHES "${_qm_demo_mark}")
      set(_qm_demo_cert_current ON)
    endif()
  endif()
  if(NOT _qm_demo_cert_current)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/demo-world)
    execute_process(
      COMMAND openssl req -x509 -newkey rsa:2048 -nodes -days 3650
              -subj "/O=${_qm_demo_mark}/CN=127.0.0.1"
              -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
              -addext "basicConstraints=critical,CA:FALSE"
              -addext "keyUsage=critical,digitalSignature,keyEncipherment"
              -addext "extendedKeyUsage=serverAuth"
              -keyout ${QM_DEMO_KEY} -out ${QM_DEMO_CERT}
      RESULT_VARIABLE _qm_cert_result OUTPUT_QUIET ERROR_QUIET)
    if(NOT _qm_cert_result EQUAL 0)
      message(FATAL_ERROR "openssl could not make the demo world's certificate")
    endif()
  endif()
endif()

foreach(_qm_setting ${_qm_pinned_cert_settings})
  set(${_qm_setting}_PEM "")
  if(NOT ${_qm_setting} STREQUAL "")
    if(NOT EXISTS "${${_qm_setting}}")
      message(FATAL_ERROR "${_qm_setting}: no file ${${_qm_setting}}")
    endif()
    file(READ "${${_qm_setting}}" ${_qm_setting}_PEM)
  endif()
endforeach()
# The account lookup's pin of the service's key: sha256// and the base64 of the SHA-256 of the
# certificate's SubjectPublicKeyInfo, as libcurl takes it.
set(QM_EU_API_PINNED_PUBLIC_KEY "")
if(NOT QM_EU_API_PINNED_CERT STREQUAL "")
  execute_process(COMMAND openssl x509 -noout -pubkey -in "${QM_EU_API_PINNED_CERT}"
                  COMMAND openssl pkey -pubin -outform DER
                  COMMAND openssl dgst -sha256 -binary
                  COMMAND openssl base64 -A
                  OUTPUT_VARIABLE _qm_spki_hash RESULTS_VARIABLE _qm_spki_results ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(LENGTH "${_qm_spki_hash}" _qm_spki_length)
  if(NOT _qm_spki_results STREQUAL "0;0;0;0" OR NOT _qm_spki_length EQUAL 44)
    message(FATAL_ERROR "QM_EU_API_PINNED_CERT: openssl could not read the public key of "
                        "${QM_EU_API_PINNED_CERT}")
  endif()
  set(QM_EU_API_PINNED_PUBLIC_KEY "sha256//${_qm_spki_hash}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/LauncherCertificate.h.in
               ${CMAKE_BINARY_DIR}/generated/LauncherCertificate.h @ONLY)

if(_qm_demo_key_asked)
  if(NOT EXISTS ${QM_DEMO_UPDATE_KEY})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/demo-world)
    execute_process(COMMAND openssl genpkey -algorithm ed25519 -out ${QM_DEMO_UPDATE_KEY}
                    RESULT_VARIABLE _qm_key_result OUTPUT_QUIET ERROR_QUIET)
    if(NOT _qm_key_result EQUAL 0)
      message(FATAL_ERROR "openssl could not make the demo world's update signing key")
    endif()
    file(CHMOD ${QM_DEMO_UPDATE_KEY} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  _qm_demo_key_hex(_qm_demo_hex)
  list(TRANSFORM _qm_keys REPLACE "^demo$" "${_qm_demo_hex}")
  list(REMOVE_DUPLICATES _qm_keys)
endif()
string(REPLACE ";" "," QM_UPDATE_PUBLIC_KEYS "${_qm_keys}")
set(QM_UPDATE_PUBLIC_KEY_FIRST "")
if(_qm_keys)
  list(GET _qm_keys 0 QM_UPDATE_PUBLIC_KEY_FIRST)
endif()
set(QM_UPDATE_UNSIGNED_VALUE 0)
if(QM_UPDATE_UNSIGNED)
  set(QM_UPDATE_UNSIGNED_VALUE 1)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/UpdateKey.h.in ${CMAKE_BINARY_DIR}/generated/UpdateKey.h
               @ONLY)

add_library(qm_settings INTERFACE)
target_include_directories(qm_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
