# Writes OUTPUT, the bundle's info.json: the identifier, the versions of the app and of the
# daemon beside it, the release tier, the build architecture, the signing word and the
# commit (FIXED_COMMIT, else the git revision of SOURCE_DIR, else "unknown"). Rewritten only
# when its text changes.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/git_revision.cmake)
set(commit "${FIXED_COMMIT}")
if(commit STREQUAL "")
  vk_git_revision(commit ${SOURCE_DIR})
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
vk_write_if_changed(${OUTPUT} "${text}")
