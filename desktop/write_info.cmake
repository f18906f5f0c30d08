# Writes OUTPUT, the bundle's info.json: the identifier, the versions of the app and of the
# daemon beside it, the release tier, the build architecture, the signing word and the
# commit (FIXED_COMMIT, else the git revision of SOURCE_DIR, else "unknown"). Rewritten only
# when its text changes.
set(commit "${FIXED_COMMIT}")
if(commit STREQUAL "" AND GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel HEAD
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0)
    string(REPLACE "\n" ";" lines "${out}")
    list(LENGTH lines count)
    if(count EQUAL 2)
      list(GET lines 0 top)
      list(GET lines 1 head)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" src)
      if(top STREQUAL src AND head MATCHES "^[0-9a-f]+$")
        set(commit "${head}")
      endif()
    endif()
  endif()
endif()
if(commit STREQUAL "")
  set(commit "unknown")
endif()
set(text "{
  \"CFBundleIdentifier\": \"${BUNDLE_ID}\",
  \"CFBundleShortVersionString\": \"${VERSION}\",
  \"VelmoReleaseTier\": \"${TIER}\",
  \"VelmoNodeBinaryVersion\": \"${VERSION}\",
  \"VelmoBuildArch\": \"${ARCH}\",
  \"VelmoSigning\": \"${SIGNING}\",
  \"VelmoBuildCommit\": \"${commit}\"
}
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
