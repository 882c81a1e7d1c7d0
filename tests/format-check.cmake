# Fails when a C or C++ source of the project differs from its clang-format form.
file(GLOB_RECURSE files
     ${SOURCE_DIR}/foundation/*.cpp ${SOURCE_DIR}/foundation/*.h
     ${SOURCE_DIR}/ldif/*.cpp ${SOURCE_DIR}/ldif/*.h
     ${SOURCE_DIR}/engine/*.cpp ${SOURCE_DIR}/engine/*.h
     ${SOURCE_DIR}/ui/*.cpp ${SOURCE_DIR}/ui/*.h
     ${SOURCE_DIR}/gui/*.cpp ${SOURCE_DIR}/gui/*.h
     ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h
     ${SOURCE_DIR}/backends/*.cpp ${SOURCE_DIR}/backends/*.h
     ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
     ${SOURCE_DIR}/fuzz/*.cpp ${SOURCE_DIR}/fuzz/*.h
     ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Formatting differs; run clang-format -i on the files named above.")
endif()
