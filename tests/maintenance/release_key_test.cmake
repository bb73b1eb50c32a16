cmake_minimum_required(VERSION 3.25)
# Run by ctest with `cmake -P`: which update keys a build accepts. The expected key
# bytes were decoded from the fixture by hand (Python's base64 module).
include(${SOURCE_DIR}/cmake/update_key.cmake)
set(fixtures ${SOURCE_DIR}/tests/maintenance/fixtures)
set(dev ${fixtures}/dev-update-public.pem)
set(failures 0)

function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}: got '${actual}', expected '${expected}'")
  endif()
endfunction()

nivora_base64_to_hex("TWFu" hex error)
expect("three bytes" "${hex}" "4d616e")
nivora_base64_to_hex("/w==" hex error)
expect("one byte with padding" "${hex}" "ff")
nivora_base64_to_hex("a-b" hex error)
expect("URL-safe characters are not base64" "${error}" "not base64: '-'")

set(dev_hex "4b5dcdc5deb93e71e446d7b96356dd4a7051b6970943 9ae6baca3e44405cb1c1")
string(REPLACE " " "" dev_hex "${dev_hex}")
nivora_update_key_hex(${dev} hex error)
expect("development key" "${hex}" "${dev_hex}")
nivora_update_key_hex(${fixtures}/dev-update-public-rewrapped.pem hex error)
expect("development key over two CRLF lines" "${hex}" "${dev_hex}")

set(other ${fixtures}/other-update-public.pem)
set(rewrapped ${fixtures}/dev-update-public-rewrapped.pem)
set(not_pem ${fixtures}/dev-update-private.pem.missing)
# release; key file (empty: none given); the start of the problem ("" when accepted)
set(cases
    "OFF|<none>|"
    "OFF|${other}|"
    "OFF|${dev}|"
    "ON|${other}|"
    "ON|<none>|NIVORA_RELEASE needs a release update key"
    "ON|${dev}|NIVORA_RELEASE needs a release update key"
    "ON|${rewrapped}|NIVORA_RELEASE needs a release update key"
    "ON|${not_pem}|NIVORA_UPDATE_PUBLIC_KEY_FILE: "
    "ON|${CMAKE_CURRENT_LIST_FILE}|NIVORA_UPDATE_PUBLIC_KEY_FILE: ")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 release)
  list(GET fields 1 key)
  list(LENGTH fields n)
  set(expected "")
  if(n GREATER 2)
    list(GET fields 2 expected)
  endif()
  if(key STREQUAL "<none>")
    set(key "")
  endif()
  nivora_update_key_problem(${release} "${key}" ${dev} problem)
  string(LENGTH "${expected}" expected_length)
  if(expected_length EQUAL 0)
    expect("release=${release} key=${key}" "${problem}" "")
  else()
    string(SUBSTRING "${problem}" 0 ${expected_length} start)
    expect("release=${release} key=${key}" "${start}" "${expected}")
  endif()
endforeach()
