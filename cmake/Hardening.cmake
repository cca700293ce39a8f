# The hardening a Debian build gives the programs of its packages, as dpkg-buildflags lists it:
# the stack protector for functions with arrays or addresses taken, checked C library calls
# (_FORTIFY_SOURCE), format strings checked, control-flow protection where the compiler and the
# target have it, and the relocations made read-only once resolved, all at start (full RELRO with
# BIND_NOW). The sanitizer and fuzz builds are left as they are: they instrument the same calls
# themselves, and the sanitizer build does not optimise, which _FORTIFY_SOURCE needs.
option(QUILL_HARDEN "Build with the hardening flags of a Debian package" ON)
# Whether this build is hardened: the package test expects it of the package where it is.
set(QUILL_HARDENED OFF)
if(NOT QUILL_HARDEN OR QUILL_SANITIZE OR QUILL_FUZZ)
  return()
endif()
set(QUILL_HARDENED ON)

include(CheckCXXCompilerFlag)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Only in the builds that optimise: glibc ignores _FORTIFY_SOURCE without, with a warning. It is
# undefined first, so that a definition of a packager's CPPFLAGS or of the compiler itself is
# replaced instead of redefined (a warning, and an error with QUILL_WERROR). Not in a loadable
# module: the tests' modules stand in for C library calls such as read, whose fortified forms are
# inline definitions that clang will not let them define again.
set(quill_fortified
    "$<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>>>")
add_compile_options("$<${quill_fortified}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
check_cxx_compiler_flag(-fcf-protection QUILL_HAS_CF_PROTECTION)
if(QUILL_HAS_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
