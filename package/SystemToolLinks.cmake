# Run by CPack on the staged tree: every link in binary.bundle is made to name /usr/bin/<tool>,
# which the package's Depends provide, rather than wherever the build machine found the tool.
set(bundle "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/larkwave/binary.bundle")
file(GLOB tools LIST_DIRECTORIES false "${bundle}/*")
if(NOT tools)
  message(FATAL_ERROR "The staged package has no tools in ${bundle}.")
endif()
foreach(link IN LISTS tools)
  get_filename_component(tool "${link}" NAME)
  file(REMOVE "${link}")
  file(CREATE_LINK "/usr/bin/${tool}" "${link}" SYMBOLIC)
endforeach()
