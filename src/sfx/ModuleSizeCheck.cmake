# Fails the build when the restore module reaches the space in front of the container of a self-extracting
# image. Run with -DMODULE=<file> -DLIMIT=<bytes>.
file(SIZE "${MODULE}" size)
if(NOT size LESS LIMIT)
  file(REMOVE "${MODULE}")
  message(FATAL_ERROR "The restore module ${MODULE} is ${size} bytes; it must stay below ${LIMIT} bytes.")
endif()
message(STATUS "Restore module: ${size} of at most ${LIMIT} bytes")
