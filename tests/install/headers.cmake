# The staged headers: the engine's C API headers and no internal ones, and every header
# compiling alone with nothing but the flags of libzum.pc, as C++ and, for the C API
# headers (ZUM_BEGIN_DECLS), as C too.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(include_root ${STAGE}${INCLUDEDIR}/zum)
file(GLOB_RECURSE installed RELATIVE ${include_root} ${include_root}/*)
if(NOT installed)
    message(FATAL_ERROR "no headers under ${include_root}")
endif()

set(c_api)
foreach(header IN LISTS installed)
    if(header MATCHES "_internal\\.h$")
        message(FATAL_ERROR "internal header installed: ${header}")
    endif()
    file(STRINGS ${include_root}/${header} marks REGEX "^ZUM_BEGIN_DECLS")
    if(marks)
        list(APPEND c_api ${header})
    elseif(header MATCHES "^engine/")
        message(FATAL_ERROR "${header} is installed but declares no C API")
    endif()
endforeach()

file(GLOB engine_sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/engine/*.h)
foreach(header IN LISTS engine_sources)
    file(STRINGS ${SOURCE_DIR}/${header} marks REGEX "^ZUM_BEGIN_DECLS")
    if(marks AND NOT header IN_LIST installed)
        message(FATAL_ERROR "${header} declares C API but is not installed")
    endif()
endforeach()

pkg_config(cflags --cflags libzum)
set(scratch ${WORK}/headers)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
foreach(header IN LISTS installed)
    string(MAKE_C_IDENTIFIER ${header} stem)
    file(WRITE ${scratch}/${stem}.cpp "#include <${header}>\n")
    run("${header} alone as C++" ${CXX} -std=c++20 ${COMPILE_OPTIONS} ${cflags} -fsyntax-only
        ${scratch}/${stem}.cpp)
    if(header IN_LIST c_api)
        file(WRITE ${scratch}/${stem}.c "#include <${header}>\n")
        run("${header} alone as C" ${CC} ${COMPILE_OPTIONS} ${cflags} -fsyntax-only
            ${scratch}/${stem}.c)
    endif()
endforeach()
list(LENGTH installed count)
message(STATUS "${count} headers compile alone against the staged tree")
