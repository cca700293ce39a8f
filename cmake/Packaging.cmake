# `make package`: a Debian package of the tool (the binary, the manual page, the changelog and
# the copyright file) that dpkg -i installs under /usr and that lintian passes, the same bytes at
# every build of the same sources.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page and the changelog are installed compressed with gzip -9n: the best
# compression, and no name or time stamp in the header, so the same sources give the same
# package. The package is native (its version has no Debian revision): the changelog is
# changelog.gz.
find_program(QUILL_GZIP gzip)
set(QUILL_COMPRESSED_DIR ${PROJECT_BINARY_DIR}/compressed)
set(QUILL_COMPRESSED_FILES)
function(quill_install_compressed source installed_name destination)
  if(NOT QUILL_GZIP)
    install(FILES ${source} DESTINATION ${destination} RENAME ${installed_name})
    return()
  endif()
  set(plain ${QUILL_COMPRESSED_DIR}/${installed_name})
  add_custom_command(
    OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${QUILL_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
  install(FILES ${plain}.gz DESTINATION ${destination})
  set(QUILL_COMPRESSED_FILES ${QUILL_COMPRESSED_FILES} ${plain}.gz PARENT_SCOPE)
endfunction()
quill_install_compressed(${PROJECT_SOURCE_DIR}/quillwand.1 quillwand.1 ${CMAKE_INSTALL_MANDIR}/man1)
quill_install_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog changelog ${CMAKE_INSTALL_DOCDIR})
add_custom_target(quill_package_files ALL DEPENDS ${QUILL_COMPRESSED_FILES})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillwand)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillwand Software")
set(CPACK_PACKAGE_CONTACT "Quillwand Software <quillwand@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "make an HTML file smaller by removing line breaks and redundant blanks")
# Lines of the long description stay under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "An interactive text-mode tool: on an 80 x 25 text screen it asks for an HTML
file and the file to create, copies the first into the second without its
carriage returns, line feeds and the blanks after a blank, and reports the
bytes removed and the reduction in percent. The input file is never deleted.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Only the packaged copy is stripped: the binary of the build tree keeps its symbols. A stripped
# copy also loses the compilers' notes (.comment), as the binaries of Debian's packages do.
set(CPACK_STRIP_FILES ON)
install(CODE "
  set(binary \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillwand\")
  if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"\${binary}\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment \"\${binary}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
# The same bytes at every build: every member is root's with the mode it was installed with, CPack
# sorts the members, and PackageTime.cmake gives it the time to stamp them with. The folders and
# the archives take their modes from the umask, which tools/build-package fixes.
set(CPACK_QUILL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageTime.cmake)
# The libraries the binary links are found by dpkg-shlibdeps where it is installed; without it
# the package names those of a build with g++ and the C++ standard library.
find_program(QUILL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
