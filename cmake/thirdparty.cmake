set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Header-only libraries (nlohmann-json, stb). In the cross build they are exposed
# through a staged folder of links instead of /usr/include: the cross compiler must
# never see the host's libc headers. Elsewhere they are found where they are.
add_library(nivora_third_party_headers INTERFACE)
target_compile_definitions(nivora_third_party_headers INTERFACE JSON_NOEXCEPTION=1)
if(CMAKE_CROSSCOMPILING)
  set(NIVORA_STAGED_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
  file(MAKE_DIRECTORY ${NIVORA_STAGED_INCLUDE})
  foreach(dir nlohmann stb)
    if(EXISTS /usr/include/${dir} AND NOT EXISTS ${NIVORA_STAGED_INCLUDE}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${NIVORA_STAGED_INCLUDE}/${dir} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(nivora_third_party_headers SYSTEM INTERFACE
                             ${NIVORA_STAGED_INCLUDE})
else()
  find_path(NIVORA_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
  find_path(NIVORA_STB_INCLUDE stb/stb_truetype.h REQUIRED)
  target_include_directories(nivora_third_party_headers SYSTEM INTERFACE
                             ${NIVORA_JSON_INCLUDE} ${NIVORA_STB_INCLUDE})
endif()

# libgcrypt: SHA-256 and Ed25519 verification for the updater.
add_library(nivora_gcrypt INTERFACE)
if(WIN32)
  target_link_libraries(nivora_gcrypt INTERFACE gcrypt gpg-error ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  target_link_libraries(nivora_gcrypt INTERFACE PkgConfig::GCRYPT)
endif()

# GoogleTest: the installed package, or built from Debian's sources in the cross build.
if(CMAKE_CROSSCOMPILING AND EXISTS /usr/src/googletest)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
if(NOT WIN32)
  find_package(benchmark REQUIRED)
endif()
