# Included by the build-time scripts that stamp the build with its commit.
#
# vk_git_revision(VAR SOURCE_DIR): VAR is the git revision of SOURCE_DIR, or empty when git is
# missing or SOURCE_DIR is not the top of a git checkout (only some repository it sits in).
function(vk_git_revision var source_dir)
  set(revision "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --show-toplevel HEAD
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0)
      string(REPLACE "\n" ";" lines "${out}")
      list(LENGTH lines count)
      if(count EQUAL 2)
        list(GET lines 0 top)
        list(GET lines 1 head)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${source_dir}" src)
        if(top STREQUAL src AND head MATCHES "^[0-9a-f]+$")
          set(revision "${head}")
        endif()
      endif()
    endif()
  endif()
  set(${var} "${revision}" PARENT_SCOPE)
endfunction()

# vk_write_if_changed(FILE TEXT): FILE holds TEXT afterwards, rewritten only when its text
# changes, so that what depends on it is not rebuilt for nothing.
function(vk_write_if_changed file text)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
endfunction()
