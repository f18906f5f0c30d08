# Checks the app's icons in the hicolor theme, in the build's install tree (STAGE) and as
# `cmake --install` lays the tree out under a prefix of its own (in WORK): every size a
# launcher or a large-icon view may ask for, each image the size of its folder, and the
# desktop entry naming the theme's icon.
#   cmake -DBUILD_DIR=<build> -DSTAGE=<build>/stage -DWORK=<folder> -P install_tree_test.cmake
set(sizes 16 32 48 64 128 256 512)

function(check_tree root)
  foreach(size ${sizes})
    set(icon "${root}/share/icons/hicolor/${size}x${size}/apps/velmo-korvex.png")
    if(NOT EXISTS "${icon}")
      message(SEND_ERROR "missing: ${icon}")
      continue()
    endif()
    # A PNG's first chunk (IHDR) holds its width and height, big-endian, from byte 16.
    file(READ "${icon}" signature LIMIT 8 HEX)
    file(READ "${icon}" dimensions OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING "${dimensions}" 0 8 width)
    string(SUBSTRING "${dimensions}" 8 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
      message(SEND_ERROR "${icon}: not a ${size}x${size} PNG (${width}x${height})")
    endif()
  endforeach()
  file(STRINGS "${root}/share/applications/velmo-korvex.desktop" icon_line REGEX "^Icon=")
  if(NOT icon_line STREQUAL "Icon=velmo-korvex")
    message(SEND_ERROR "the desktop entry names the icon \"${icon_line}\"")
  endif()
endfunction()

check_tree("${STAGE}")

set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
check_tree("${prefix}")
file(REMOVE_RECURSE "${WORK}")
