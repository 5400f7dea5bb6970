# `make package`: a Debian package of both programs with everything they need at run time.
# Debian's own tools do the checking (dpkg-shlibdeps for the libraries, lintian in the tests).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME larkwave)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(LARKWAVE_PACKAGE_MAINTAINER "The Larkwave developers <larkwave@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LARKWAVE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter of audio files to MP3")
# CPack puts the summary first and the description under it.
set(CPACK_PACKAGE_DESCRIPTION "Larkwave converts audio files, and any media file ffmpeg can read, to MP3
in batches with ffmpeg and LAME. Build a list of files, choose variable
quality or a constant bitrate, the channels, the sample rate and an output
folder, and start the run; each row shows a live percentage, then whether it
succeeded.
.
larkwave-cli does the same from a terminal or a script, with an optional
stream of JSON events.")

# The libraries the binaries link come from dpkg-shlibdeps. What it cannot see: the tools Larkwave
# runs, the opener of the output folder, and the Qt plugins the window loads (a platform to draw
# on, and SVG for its icon).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, mediainfo, xdg-utils, qt6-qpa-plugins, libqt6svg6")

# The links in binary.bundle name the tools where the Depends put them, whatever this machine's are.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/SystemToolLinks.cmake)

# A Debian changelog entry must exist for the version being packaged.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^larkwave \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "package/changelog has no entry for version ${PROJECT_VERSION} at its top.")
endif()
set(doc_dir ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${doc_dir})
add_custom_command(OUTPUT ${doc_dir}/changelog.gz
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > ${doc_dir}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(larkwave_package_doc ALL DEPENDS ${doc_dir}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/larkwave)
# The bundle's links are absolute on purpose: an unpacked tree runs the system's tools as an
# installed one does, and lintian is told so.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME larkwave)

include(CPack)
