# Fails when a source below ROOT includes a path that climbs out of a folder ("../"): such an include
# reaches the headers of another folder past the include roots of the layers, so a layer could use one
# above it without the build noticing. Run with -DROOT=<folder>.
file(GLOB_RECURSE files "${ROOT}/*.cpp" "${ROOT}/*.h")
set(found "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*[/\\\\])?\\.\\.[/\\\\]")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Include the headers of a layer as \"<layer>/<Name>.h\", not through \"../\":${found}")
endif()
