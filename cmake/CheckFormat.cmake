# The test "format": fails when a C++ file of ours is not as clang-format
# makes it under the repository's .clang-format. The files are listed afresh
# at each run, so a new file is checked without configuring again.
#
#     cmake -DCLANG_FORMAT=PATH -DSOURCE_DIR=PATH -P cmake/CheckFormat.cmake

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
    ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
    ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h)
list(SORT files)
list(LENGTH files count)

execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The files above are not formatted as .clang-format says: "
                        "clang-format -i FILE formats one")
endif()
message(STATUS "${count} files formatted as .clang-format says")
