# cmake -DKEY=release-public.pem -P cmake/check_release_key.cmake: fails, saying why,
# when a release build could not use KEY (missing, not a key, or the development key).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/update_key.cmake)
nivora_update_key_problem(ON "${KEY}"
                          "${CMAKE_CURRENT_LIST_DIR}/../tests/maintenance/fixtures/dev-update-public.pem"
                          problem)
if(problem)
  message(FATAL_ERROR "${problem}")
endif()
