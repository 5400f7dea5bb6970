# Fails when a file of the conversion core includes one from outside it: src/encoding may include
# only src/encoding and src/platform, src/platform only itself. The controller (src/app) and the
# front ends stand on the core, never the other way round.
# Usage: cmake -DSOURCE_DIR=<project> -P CoreIncludes.cmake
set(allowed_encoding "encoding|platform")
set(allowed_platform "platform")
set(found "")
foreach(part encoding platform)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${part}/*.h ${SOURCE_DIR}/src/${part}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/src/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX MATCH "\"([^\"]+)\"" quoted "${line}")
      set(target "${CMAKE_MATCH_1}")
      if(target MATCHES "/" AND NOT target MATCHES "^(${allowed_${part}})/")
        string(APPEND found "  src/${file} includes ${target}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "The core reaches outside itself:\n${found}")
endif()
