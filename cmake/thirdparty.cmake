set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Header-only libraries (nlohmann-json, stb) are exposed through a staged folder of
# links instead of /usr/include: the cross compiler must never see the host's libc
# headers.
set(NIVORA_STAGED_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${NIVORA_STAGED_INCLUDE})
foreach(dir nlohmann stb)
  if(EXISTS /usr/include/${dir} AND NOT EXISTS ${NIVORA_STAGED_INCLUDE}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${NIVORA_STAGED_INCLUDE}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(nivora_third_party_headers INTERFACE)
target_include_directories(nivora_third_party_headers SYSTEM INTERFACE ${NIVORA_STAGED_INCLUDE})
target_compile_definitions(nivora_third_party_headers INTERFACE JSON_NOEXCEPTION=1)

# libgcrypt: SHA-256 and Ed25519 verification for the updater.
add_library(nivora_gcrypt INTERFACE)
if(WIN32)
  target_link_libraries(nivora_gcrypt INTERFACE gcrypt gpg-error ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  target_link_libraries(nivora_gcrypt INTERFACE PkgConfig::GCRYPT)
endif()

# GoogleTest: the system package natively, built from its sources for Windows.
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
endif()
