# Writes OUTPUT, a header defining VK_VCS_REVISION as the git revision of SOURCE_DIR, or as
# an empty text when the build commit is fixed, git is missing or SOURCE_DIR is not a git
# checkout. Never fails the build. The file is replaced only when its text changes.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/git_revision.cmake)
set(revision "")
if(FIXED_COMMIT STREQUAL "")
  vk_git_revision(revision ${SOURCE_DIR})
endif()
vk_write_if_changed(${OUTPUT}
  "// Generated at build time; do not edit.\n#define VK_VCS_REVISION \"${revision}\"\n")
