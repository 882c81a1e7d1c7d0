# A catalogue backend and a program that loads it through the installed library, both built
# outside the tree with the flags of the staged libzum.pc only, then the program run against
# the staged library.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(scratch ${WORK}/backend)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
pkg_config(zum_flags --cflags --libs libzum)
pkg_config(gtest_flags --cflags --libs gtest_main)

# -z defs: everything the module uses must come from what libzum.pc links.
run("building the toy backend" ${CC} ${COMPILE_OPTIONS} -fPIC -shared -Wl,-z,defs
    ${LINK_OPTIONS} -o ${scratch}/zuc-toy.so ${CMAKE_CURRENT_LIST_DIR}/toy_backend.c
    ${zum_flags})
run("building the loading program" ${CXX} -std=c++20 ${COMPILE_OPTIONS} ${LINK_OPTIONS}
    "-DTOY_BACKEND=\"${scratch}/zuc-toy.so\"" "-DSTAGED_LIBDIR=\"${STAGE}${LIBDIR}\""
    -o ${scratch}/load-toy-backend ${CMAKE_CURRENT_LIST_DIR}/load_toy_backend.cpp
    ${zum_flags} ${gtest_flags})

execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${STAGE}${LIBDIR}
                        ${scratch}/load-toy-backend
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the toy backend did not load and answer as it should (${rc})")
endif()
