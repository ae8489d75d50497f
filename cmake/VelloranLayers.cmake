# Layers as static libraries. A layer's headers are included as "<layer>/<Name>.h"; each layer exposes
# only its own folder under that name (through a link in build/include/<layer>), and its dependencies are
# PRIVATE, so a unit sees exactly the headers of its own layer and of the layers it names in USES. An
# include of a layer above it, or of one it does not name, fails to compile.

set(VELLORAN_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# A relative include that climbs out of its folder ("../transfer/X.h") would pass by those include roots,
# so the build checks every source of src/ for one before it compiles a layer (cmake/IncludeCheck.cmake).
set(VELLORAN_INCLUDE_CHECK ${CMAKE_CURRENT_LIST_DIR}/IncludeCheck.cmake)
file(GLOB_RECURSE VELLORAN_INCLUDE_CHECKED CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp
  ${CMAKE_SOURCE_DIR}/src/*.h)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/velloran-includes-checked
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/src -P ${VELLORAN_INCLUDE_CHECK}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/velloran-includes-checked
  DEPENDS ${VELLORAN_INCLUDE_CHECKED} ${VELLORAN_INCLUDE_CHECK}
  COMMENT "Checking the includes of src/"
  VERBATIM)
add_custom_target(velloran_include_check DEPENDS ${CMAKE_BINARY_DIR}/velloran-includes-checked)

# The include folder through which the headers of src/<name> are reached, and nothing else.
function(velloran_layer_include_dir name out_var)
  set(dir ${VELLORAN_INCLUDE_ROOT}/${name})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${dir}/${name} SYMBOLIC)
  set(${out_var} ${dir} PARENT_SCOPE)
endfunction()

# velloran_layer(<name> [USES <layer>...] [EXCLUDE <file>...] [LIBRARIES <library>...])
# Declares library velloran_<name> from every .cpp below src/<name> (less EXCLUDE), linked PRIVATE to
# the layers in USES and to LIBRARIES (outside libraries).
function(velloran_layer name)
  cmake_parse_arguments(arg "" "" "USES;EXCLUDE;LIBRARIES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${name}/${excluded})
  endforeach()
  velloran_layer_include_dir(${name} include_dir)
  add_library(velloran_${name} STATIC ${sources})
  target_include_directories(velloran_${name} PUBLIC ${include_dir})
  add_dependencies(velloran_${name} velloran_include_check)
  list(TRANSFORM arg_USES PREPEND velloran_)
  target_link_libraries(velloran_${name} PRIVATE ${arg_USES} ${arg_LIBRARIES})
endfunction()
