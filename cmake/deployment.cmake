# Deployment settings: where this build of Nivora looks for updates and reports, and
# which key its update manifests must be signed with. Cache variables, so a release
# pipeline sets them on the command line:
#   cmake --preset windows -DNIVORA_RELEASE=ON -DNIVORA_UPDATE_PUBLIC_KEY_FILE=/secure/release.pem

set(NIVORA_SITE_ORIGIN_RU "https://nivora.ru" CACHE STRING
    "HTTPS origin of the Russian-language web site (also serves /version.json)")
set(NIVORA_SITE_ORIGIN_EN "https://nivora.app" CACHE STRING
    "HTTPS origin of the international web site")
set(NIVORA_REPORT_ORIGIN "https://report.nivora.app" CACHE STRING
    "HTTPS origin of the problem report service (POST /v1/report)")
set(NIVORA_NEWS_CHANNEL_URL "https://t.me/nivora_news" CACHE STRING
    "Invitation link of the news channel")
set(NIVORA_UPDATE_SIGNED_PREFIX "nivora-update-v1:" CACHE STRING
    "Tag in front of every signed update message; the signing tool must use the same")

# The update test cannot wait two minutes for the first check; only its build changes
# this, a release keeps 120 s.
set(NIVORA_UPDATE_FIRST_CHECK_SECONDS 120 CACHE STRING
    "Seconds from start-up to the first periodic update check (120; shorter only in test builds)")
if(NOT NIVORA_UPDATE_FIRST_CHECK_SECONDS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "NIVORA_UPDATE_FIRST_CHECK_SECONDS must be a whole number of seconds")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/update_key.cmake)

# The development key's private half is in the test fixtures, so anybody can sign for
# it: fine for development builds, never for a release. A release build names its key
# explicitly and refuses to configure without one.
set(NIVORA_DEV_UPDATE_PUBLIC_KEY_FILE
    ${PROJECT_SOURCE_DIR}/tests/maintenance/fixtures/dev-update-public.pem)
set(NIVORA_UPDATE_PUBLIC_KEY_FILE "" CACHE FILEPATH
    "PEM file with the Ed25519 public key that update manifests must verify with (empty: the development key)")
option(NIVORA_RELEASE "Release build: needs NIVORA_UPDATE_PUBLIC_KEY_FILE, refuses the development key" OFF)
# Build folders made before the key became explicit cached the development key's path.
if(NIVORA_UPDATE_PUBLIC_KEY_FILE STREQUAL NIVORA_DEV_UPDATE_PUBLIC_KEY_FILE AND NOT NIVORA_RELEASE)
  set(NIVORA_UPDATE_PUBLIC_KEY_FILE "" CACHE FILEPATH "" FORCE)
endif()

nivora_update_key_problem("${NIVORA_RELEASE}" "${NIVORA_UPDATE_PUBLIC_KEY_FILE}"
                          "${NIVORA_DEV_UPDATE_PUBLIC_KEY_FILE}" _nivora_key_problem)
if(_nivora_key_problem)
  message(FATAL_ERROR "${_nivora_key_problem}")
endif()
set(_nivora_key_file "${NIVORA_UPDATE_PUBLIC_KEY_FILE}")
if(_nivora_key_file STREQUAL "")
  set(_nivora_key_file ${NIVORA_DEV_UPDATE_PUBLIC_KEY_FILE})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_nivora_key_file})
# Embedded in the program's own three-line form, whatever the file's wrapping; only
# base64 characters reach the C string.
nivora_pem_base64(${_nivora_key_file} _nivora_key_base64)
set(_nivora_key_pem
    "-----BEGIN PUBLIC KEY-----\n${_nivora_key_base64}\n-----END PUBLIC KEY-----")

if(NIVORA_RELEASE)
  # A release is the version written in CMakeLists.txt; the override is for the update
  # test's older and newer builds.
  if(NIVORA_VERSION_OVERRIDE)
    message(FATAL_ERROR "NIVORA_RELEASE takes the version from CMakeLists.txt; remove NIVORA_VERSION_OVERRIDE (${NIVORA_VERSION_OVERRIDE})")
  endif()
  foreach(origin NIVORA_SITE_ORIGIN_RU NIVORA_SITE_ORIGIN_EN NIVORA_REPORT_ORIGIN)
    if(NOT ${origin} MATCHES "^https://[^/]+$")
      message(FATAL_ERROR "${origin} must be an https origin without a path: ${${origin}}")
    endif()
  endforeach()
  if(NOT NIVORA_UPDATE_FIRST_CHECK_SECONDS EQUAL 120)
    message(FATAL_ERROR "NIVORA_RELEASE checks for updates 120 s after start-up, not ${NIVORA_UPDATE_FIRST_CHECK_SECONDS}")
  endif()
  set(_nivora_release_build 1)
  set(NIVORA_BUILD_NOTE "")
else()
  set(_nivora_release_build 0)
  # Shown in nivora.exe's file description (assets/nivora.rc.in): this build trusts the
  # development update key.
  set(NIVORA_BUILD_NOTE " (development build)")
endif()

# The application manifest carries the project's version (assets/nivora.rc.in embeds
# the filled-in copy).
set(NIVORA_MANIFEST_FILE ${PROJECT_BINARY_DIR}/generated/nivora.manifest)
configure_file(${PROJECT_SOURCE_DIR}/assets/nivora.manifest ${NIVORA_MANIFEST_FILE} @ONLY)

string(REPLACE "\n" "\\n" _nivora_key_escaped "${_nivora_key_pem}\n")
# Applied to src/maintenance/deployment.cpp only.
set(NIVORA_DEPLOYMENT_DEFINITIONS
    "NIVORA_SITE_ORIGIN_RU=\"${NIVORA_SITE_ORIGIN_RU}\""
    "NIVORA_SITE_ORIGIN_EN=\"${NIVORA_SITE_ORIGIN_EN}\""
    "NIVORA_REPORT_ORIGIN=\"${NIVORA_REPORT_ORIGIN}\""
    "NIVORA_NEWS_CHANNEL_URL=\"${NIVORA_NEWS_CHANNEL_URL}\""
    "NIVORA_UPDATE_SIGNED_PREFIX=\"${NIVORA_UPDATE_SIGNED_PREFIX}\""
    "NIVORA_UPDATE_PUBLIC_KEY_PEM=\"${_nivora_key_escaped}\""
    "NIVORA_RELEASE_BUILD=${_nivora_release_build}"
    "NIVORA_UPDATE_FIRST_CHECK_SECONDS=${NIVORA_UPDATE_FIRST_CHECK_SECONDS}")
