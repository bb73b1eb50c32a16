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

# Keys of the wrong shape, written for this run: the development key's DER under the
# wrong label or with a byte more or less, the development private key's DER under the
# public label, and a bare 32-byte key.
set(scratch ${CMAKE_CURRENT_BINARY_DIR}/release-key-test)
file(MAKE_DIRECTORY ${scratch})
set(dev_der_b64 "MCowBQYDK2VwAyEAS13Nxd65PnHkRte5Y1bdSnBRtpcJQ5rmuso+REBcscE=")
set(private_b64 "MC4CAQAwBQYDK2VwBCIEIKOlaQxgbsHPfnQk/IiMCweJVGCK34i2d9Qye/RTLFr3")
function(write_pem name label body)
  file(WRITE ${scratch}/${name} "-----BEGIN ${label}-----\n${body}\n-----END ${label}-----\n")
endfunction()
write_pem(private-as-public.pem "PUBLIC KEY" "${private_b64}")
write_pem(public-as-private.pem "PRIVATE KEY" "${dev_der_b64}")
write_pem(raw-32.pem "PUBLIC KEY" "S13Nxd65PnHkRte5Y1bdSnBRtpcJQ5rmuso+REBcscE=")
# 45 bytes: the SubjectPublicKeyInfo and one zero byte.
write_pem(long.pem "PUBLIC KEY" "MCowBQYDK2VwAyEAS13Nxd65PnHkRte5Y1bdSnBRtpcJQ5rmuso+REBcscEA")
# The same 44 bytes with the X25519 algorithm (1.3.101.110) instead of Ed25519.
write_pem(x25519.pem "PUBLIC KEY" "MCowBQYDK2VuAyEAS13Nxd65PnHkRte5Y1bdSnBRtpcJQ5rmuso+REBcscE=")
write_pem(ec-label.pem "EC PUBLIC KEY" "${dev_der_b64}")
file(WRITE ${scratch}/no-end.pem "-----BEGIN PUBLIC KEY-----\n${dev_der_b64}\n")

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
    "ON|${not_pem}|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${not_pem} does not exist"
    "ON|${CMAKE_CURRENT_LIST_FILE}|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${CMAKE_CURRENT_LIST_FILE} is not a PEM PUBLIC KEY"
    # The private key given where the public one belongs (a swapped pair), in either form.
    "ON|${fixtures}/dev-update-private.pem|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${fixtures}/dev-update-private.pem holds a PRIVATE KEY, not the public key (are the two keys swapped?)"
    "OFF|${fixtures}/dev-update-private.pem|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${fixtures}/dev-update-private.pem holds a PRIVATE KEY"
    "ON|${scratch}/private-as-public.pem|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${scratch}/private-as-public.pem does not hold an Ed25519 public key"
    "ON|${scratch}/raw-32.pem|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${scratch}/raw-32.pem does not hold an Ed25519 public key"
    "ON|${scratch}/long.pem|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${scratch}/long.pem does not hold an Ed25519 public key"
    "ON|${scratch}/x25519.pem|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${scratch}/x25519.pem does not hold an Ed25519 public key"
    "ON|${scratch}/ec-label.pem|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${scratch}/ec-label.pem is not a PEM PUBLIC KEY"
    "ON|${scratch}/no-end.pem|NIVORA_UPDATE_PUBLIC_KEY_FILE: ${scratch}/no-end.pem is not a PEM PUBLIC KEY")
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

# The signing key of make dist: exactly an Ed25519 PKCS#8 private key.
# key file; the start of the problem ("" when accepted)
set(private_cases
    "${fixtures}/dev-update-private.pem|"
    "${dev}|RELEASE_PRIVATE_KEY: ${dev} holds a PUBLIC KEY, not the private key (are the two keys swapped?)"
    "${scratch}/public-as-private.pem|RELEASE_PRIVATE_KEY: ${scratch}/public-as-private.pem does not hold an Ed25519 private key"
    "${scratch}/ec-label.pem|RELEASE_PRIVATE_KEY: ${scratch}/ec-label.pem is not a PEM PRIVATE KEY"
    "${not_pem}|RELEASE_PRIVATE_KEY: ${not_pem} does not exist")
foreach(case IN LISTS private_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 key)
  list(LENGTH fields n)
  set(expected "")
  if(n GREATER 1)
    list(GET fields 1 expected)
  endif()
  nivora_private_key_problem("${key}" problem)
  string(LENGTH "${expected}" expected_length)
  if(expected_length EQUAL 0)
    expect("private key ${key}" "${problem}" "")
  else()
    string(SUBSTRING "${problem}" 0 ${expected_length} start)
    expect("private key ${key}" "${start}" "${expected}")
  endif()
endforeach()
