# `make package`: a Debian package of the tool (the binary, the manual page and the copyright
# file) that dpkg -i installs under /usr.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillwand)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillwand Software")
set(CPACK_PACKAGE_CONTACT "Quillwand Software <quillwand@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "make an HTML file smaller by removing line breaks and redundant blanks")
set(CPACK_PACKAGE_DESCRIPTION
    "An interactive text-mode tool: on an 80 x 25 text screen it asks for an HTML file and the \
file to create, copies the first into the second without its carriage returns, line feeds \
and the blanks after a blank, and reports the bytes removed and the reduction in percent.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links are found by dpkg-shlibdeps where it is installed; without it
# the package names those of a build with g++ and the C++ standard library.
find_program(QUILL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
