# The resource folder's binary.bundle holds links to the system's ffmpeg, ffprobe and mediainfo,
# so the program finds its tools at one fixed place in the build tree and under the prefix.
# ffprobe comes with ffmpeg; it times the files mediainfo cannot.
set(LARKWAVE_BUNDLE_TOOLS ffmpeg ffprobe mediainfo)

foreach(tool IN LISTS LARKWAVE_BUNDLE_TOOLS)
  string(TOUPPER "${tool}" upper)
  find_program(LARKWAVE_${upper}_PROGRAM ${tool})
  if(NOT LARKWAVE_${upper}_PROGRAM)
    message(FATAL_ERROR
      "Larkwave needs '${tool}', which was not found on PATH.\n"
      "Install the Debian package that has it (scripts/install-deps does it), "
      "or pass -DLARKWAVE_${upper}_PROGRAM=/path/to/${tool}.")
  endif()
  file(REAL_PATH "${LARKWAVE_${upper}_PROGRAM}" resolved)
  file(MAKE_DIRECTORY ${LARKWAVE_BUILD_SHARE}/binary.bundle)
  file(CREATE_LINK "${resolved}" ${LARKWAVE_BUILD_SHARE}/binary.bundle/${tool} SYMBOLIC)
  message(STATUS "Larkwave uses ${tool}: ${resolved}")

  install(CODE "
    set(bundle \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/larkwave/binary.bundle\")
    file(MAKE_DIRECTORY \"\${bundle}\")
    file(CREATE_LINK \"${resolved}\" \"\${bundle}/${tool}\" SYMBOLIC)
    message(STATUS \"Linking: \${bundle}/${tool} -> ${resolved}\")
  ")
endforeach()
