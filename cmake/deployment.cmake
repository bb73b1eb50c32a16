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

# The development key's private half is in the test fixtures, so anybody can sign for
# it: fine for development builds, never for a release.
set(NIVORA_DEV_UPDATE_PUBLIC_KEY_FILE
    ${PROJECT_SOURCE_DIR}/tests/maintenance/fixtures/dev-update-public.pem)
set(NIVORA_UPDATE_PUBLIC_KEY_FILE ${NIVORA_DEV_UPDATE_PUBLIC_KEY_FILE} CACHE FILEPATH
    "PEM file with the Ed25519 public key that update manifests must verify with")
option(NIVORA_RELEASE "Release build: refuses the development update key" OFF)

if(NOT EXISTS ${NIVORA_UPDATE_PUBLIC_KEY_FILE})
  message(FATAL_ERROR "NIVORA_UPDATE_PUBLIC_KEY_FILE does not exist: ${NIVORA_UPDATE_PUBLIC_KEY_FILE}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${NIVORA_UPDATE_PUBLIC_KEY_FILE})
file(READ ${NIVORA_UPDATE_PUBLIC_KEY_FILE} _nivora_key_pem)
string(STRIP "${_nivora_key_pem}" _nivora_key_pem)
if(NOT _nivora_key_pem MATCHES "^-----BEGIN PUBLIC KEY-----\n[A-Za-z0-9+/=\n]+\n-----END PUBLIC KEY-----$")
  message(FATAL_ERROR "${NIVORA_UPDATE_PUBLIC_KEY_FILE} is not a PEM public key")
endif()

if(NIVORA_RELEASE)
  file(READ ${NIVORA_DEV_UPDATE_PUBLIC_KEY_FILE} _nivora_dev_pem)
  string(STRIP "${_nivora_dev_pem}" _nivora_dev_pem)
  if(_nivora_key_pem STREQUAL _nivora_dev_pem)
    message(FATAL_ERROR "NIVORA_RELEASE needs a release update key: "
                        "set NIVORA_UPDATE_PUBLIC_KEY_FILE to the release public key")
  endif()
  foreach(origin NIVORA_SITE_ORIGIN_RU NIVORA_SITE_ORIGIN_EN NIVORA_REPORT_ORIGIN)
    if(NOT ${origin} MATCHES "^https://[^/]+$")
      message(FATAL_ERROR "${origin} must be an https origin without a path: ${${origin}}")
    endif()
  endforeach()
endif()

string(REPLACE "\n" "\\n" _nivora_key_escaped "${_nivora_key_pem}\n")
# Applied to src/maintenance/deployment.cpp only.
set(NIVORA_DEPLOYMENT_DEFINITIONS
    "NIVORA_SITE_ORIGIN_RU=\"${NIVORA_SITE_ORIGIN_RU}\""
    "NIVORA_SITE_ORIGIN_EN=\"${NIVORA_SITE_ORIGIN_EN}\""
    "NIVORA_REPORT_ORIGIN=\"${NIVORA_REPORT_ORIGIN}\""
    "NIVORA_NEWS_CHANNEL_URL=\"${NIVORA_NEWS_CHANNEL_URL}\""
    "NIVORA_UPDATE_SIGNED_PREFIX=\"${NIVORA_UPDATE_SIGNED_PREFIX}\""
    "NIVORA_UPDATE_PUBLIC_KEY_PEM=\"${_nivora_key_escaped}\"")
