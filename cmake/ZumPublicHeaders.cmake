# zum_public_headers(<var>): the headers a program or catalogue module outside the tree
# compiles against, as paths relative to the source tree. They are the top-level headers of
# engine/ that declare C API (ZUM_BEGIN_DECLS; the *_internal.h ones do not), and every
# project header those include, followed through their own includes. Decided at configure
# time; an edited header makes CMake configure again, so a new include is never missed.
function(zum_public_headers out)
    file(GLOB engine_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/engine/*.h)
    set(pending)
    foreach(header IN LISTS engine_headers)
        file(STRINGS ${PROJECT_SOURCE_DIR}/${header} marks REGEX "^ZUM_BEGIN_DECLS")
        if(marks)
            list(APPEND pending ${header})
        endif()
    endforeach()

    set(found)
    while(pending)
        list(POP_FRONT pending header)
        if(header IN_LIST found)
            continue()
        endif()
        list(APPEND found ${header})
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     ${PROJECT_SOURCE_DIR}/${header})
        file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
            if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${included})
                message(FATAL_ERROR "${header} includes ${included}, which is not in the tree")
            endif()
            list(APPEND pending ${included})
        endforeach()
    endwhile()
    list(SORT found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()
