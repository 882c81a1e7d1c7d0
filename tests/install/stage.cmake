# Installs the build into a fresh staging directory, as a package build does with DESTDIR.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${STAGE})
run("cmake --install" ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
    ${CMAKE_COMMAND} --install ${BUILD_DIR})
if(NOT EXISTS ${STAGE}${LIBDIR}/pkgconfig/libzum.pc)
    message(FATAL_ERROR "no libzum.pc in ${STAGE}${LIBDIR}/pkgconfig")
endif()
