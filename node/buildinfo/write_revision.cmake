# Writes OUTPUT, a header defining VK_VCS_REVISION as the git revision of SOURCE_DIR, or as
# an empty text when the build commit is fixed, git is missing or SOURCE_DIR is not a git
# checkout. Never fails the build. The file is replaced only when its text changes.
set(revision "")
if(FIXED_COMMIT STREQUAL "" AND GIT_EXECUTABLE)
  # The checkout must be the source tree itself, not some repository it happens to sit in.
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel HEAD
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0)
    string(REPLACE "\n" ";" lines "${out}")
    list(LENGTH lines count)
    if(count EQUAL 2)
      list(GET lines 0 top)
      list(GET lines 1 head)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" src)
      if(top STREQUAL src AND head MATCHES "^[0-9a-f]+$")
        set(revision "${head}")
      endif()
    endif()
  endif()
endif()
set(text "// Generated at build time; do not edit.\n#define VK_VCS_REVISION \"${revision}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
