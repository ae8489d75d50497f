# Vidodivi, the restore program that every self-extracting image begins with: build/app/RedarOvu/Kestrova/
# SFX/Vidodivi.exe. It must stay below the 1,666,666 bytes in front of the container, so it is built for
# size from the same sources (-Os, unused functions and data dropped by the linker, link-time optimisation),
# stripped, with FLTK and the X extensions linked in; the build fails when it grows past the limit.
set(VELLORAN_SFX_SHIFT 1666666)
set(VELLORAN_SFX_DIR ${CMAKE_BINARY_DIR}/app/RedarOvu/Kestrova/SFX)

file(GLOB VELLORAN_SFX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/sfx/*.cpp)
list(REMOVE_ITEM VELLORAN_SFX_SOURCES ${CMAKE_SOURCE_DIR}/src/sfx/main.cpp)
get_target_property(velloran_sfx_engine_sources velloran_engine SOURCES)
get_target_property(velloran_sfx_gui_sources velloran_gui SOURCES)
set(VELLORAN_SFX_SIZE_OPTIONS -Os -ffunction-sections -fdata-sections)

# The window logic and its views, built as the program is; the tests link this library too.
add_library(velloran_sfx STATIC ${VELLORAN_SFX_SOURCES})
target_link_libraries(velloran_sfx PUBLIC velloran_gui)

add_executable(Vidodivi src/sfx/main.cpp ${VELLORAN_SFX_SOURCES} ${velloran_sfx_engine_sources}
  ${velloran_sfx_gui_sources} ${VELLORAN_LANGUAGE_RESOURCES_CPP})
target_include_directories(Vidodivi PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(Vidodivi PRIVATE ${VELLORAN_SFX_SIZE_OPTIONS})
target_link_options(Vidodivi PRIVATE -Wl,--gc-sections -Wl,--as-needed -s)
target_link_libraries(Vidodivi PRIVATE velloran_fltk)
set_target_properties(Vidodivi PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON SUFFIX .exe
  RUNTIME_OUTPUT_DIRECTORY ${VELLORAN_SFX_DIR})
add_custom_command(TARGET Vidodivi POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:Vidodivi> -DLIMIT=${VELLORAN_SFX_SHIFT}
    -P ${CMAKE_SOURCE_DIR}/src/sfx/ModuleSizeCheck.cmake
  # velloran-cli in build/ finds the module where it looks for it, beside itself.
  COMMAND ${CMAKE_COMMAND} -E create_symlink app/RedarOvu ${CMAKE_BINARY_DIR}/RedarOvu
  VERBATIM)

function(velloran_sfx_test_links)
  if(TARGET test_sfx)
    target_link_libraries(test_sfx PRIVATE velloran_sfx velloran_language_resources)
    add_dependencies(test_sfx Vidodivi velloran-cli)
  endif()
endfunction()
cmake_language(DEFER CALL velloran_sfx_test_links)
