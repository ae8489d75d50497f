# velloran-cli: the command-line program on the same engine as the wizard, with the language tables
# compiled in. Its units (all but main.cpp) form a library that the command-line tests link too.
file(GLOB VELLORAN_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/cli/*.cpp)
list(REMOVE_ITEM VELLORAN_CLI_SOURCES ${CMAKE_SOURCE_DIR}/src/cli/main.cpp)
add_library(velloran_cli STATIC ${VELLORAN_CLI_SOURCES})
target_link_libraries(velloran_cli PUBLIC velloran_engine)

add_executable(velloran-cli src/cli/main.cpp)
target_link_libraries(velloran-cli PRIVATE velloran_cli velloran_language_resources)
set_target_properties(velloran-cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

function(velloran_cli_test_links)
  if(TARGET test_cli)
    target_link_libraries(test_cli PRIVATE velloran_cli velloran_language_resources)
    add_dependencies(test_cli velloran-cli)
  endif()
endfunction()
cmake_language(DEFER CALL velloran_cli_test_links)

# The transfer benchmark drives the program as a user would; it runs as build/bench/transfer.
if(VELLORAN_BUILD_BENCHMARKS)
  configure_file(bench/transfer.sh ${CMAKE_BINARY_DIR}/bench/transfer COPYONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
