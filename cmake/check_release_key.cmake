# cmake -DKEY=release-public.pem [-DPRIVATE_KEY=release.pem] -P cmake/check_release_key.cmake:
# fails, saying why, when a release could not use the keys: the public key missing, not
# exactly an Ed25519 public key, or the development key; the private key not exactly an
# Ed25519 private key. make dist runs it before it builds anything.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/update_key.cmake)
nivora_update_key_problem(ON "${KEY}"
                          "${CMAKE_CURRENT_LIST_DIR}/../tests/maintenance/fixtures/dev-update-public.pem"
                          problem)
if(problem)
  message(FATAL_ERROR "${problem}")
endif()
if(DEFINED PRIVATE_KEY)
  nivora_private_key_problem("${PRIVATE_KEY}" problem)
  if(problem)
    message(FATAL_ERROR "${problem}")
  endif()
endif()
