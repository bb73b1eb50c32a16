# The Debian package of the Linux edition, made by CPack from the native build
# (`make deb`, or `cpack -G DEB` in the build folder): the program, its desktop entry,
# its icons in the hicolor theme and its AppStream metadata.
set(_package_dir ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS nivora RUNTIME DESTINATION bin)
install(FILES ${_package_dir}/nivora.desktop DESTINATION share/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/icons/hicolor DESTINATION share/icons)
configure_file(${_package_dir}/app.nivora.Nivora.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/app.nivora.Nivora.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/app.nivora.Nivora.metainfo.xml
        DESTINATION share/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nivora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Snow, frost and fireworks on the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Nivora lets snow fall over the X11 desktop and settle on the top edges of windows, draws frost along the screen's borders and sets off fireworks.")
set(CPACK_PACKAGE_CONTACT "Nivora <support@nivora.app>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Nivora <support@nivora.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NIVORA_SITE_ORIGIN_EN})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The debugging information stays in the build; the package carries the program only.
set(CPACK_STRIP_FILES ON)
# The libraries the program links come from dpkg-shlibdeps (dpkg-dev) when it is there;
# without it the package would name no dependencies at all, so the XCB ones are written
# out instead.
find_program(NIVORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NIVORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libgcrypt20, libxcb1, libxcb-randr0, libxcb-shm0, libxcb-shape0, libxcb-screensaver0")
endif()
include(CPack)
