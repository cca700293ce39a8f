# Read by cpack before it builds the package (CPACK_PROJECT_CONFIG_FILE). CPack stamps every member
# of the package and of its archives with SOURCE_DATE_EPOCH: here the time of the last commit of the
# sources, or where they are no git checkout, the time of the changelog's last entry. A
# SOURCE_DATE_EPOCH already set (a packager's) is kept.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
find_program(QUILL_GIT git)
if(QUILL_GIT)
  execute_process(
    COMMAND ${QUILL_GIT} -C ${CPACK_QUILL_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE commit_time
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_failed
    ERROR_QUIET)
  if(NOT git_failed AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    return()
  endif()
endif()
# The changelog's last entry ends with " -- maker <address>  <RFC 2822 date>".
file(STRINGS ${CPACK_QUILL_SOURCE_DIR}/packaging/changelog trailers REGEX "^ -- ")
list(GET trailers 0 latest)
string(REGEX REPLACE "^ -- .*>  " "" entry_date "${latest}")
execute_process(
  COMMAND date -d "${entry_date}" +%s
  OUTPUT_VARIABLE entry_time
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE date_failed)
if(NOT date_failed AND entry_time MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${entry_time})
endif()
