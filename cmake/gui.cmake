# The windowed programs link FLTK and the X extension libraries it uses statically, so that each program is
# one file needing only libc, libstdc++, X11, Xext, fontconfig and freetype at run time.
set(VELLORAN_GUI_STATIC_LIBRARIES fltk Xft Xinerama Xcursor Xrender Xfixes)
set(VELLORAN_GUI_STATIC_PATHS)
foreach(library IN LISTS VELLORAN_GUI_STATIC_LIBRARIES)
  find_library(VELLORAN_STATIC_${library} NAMES lib${library}.a REQUIRED)
  list(APPEND VELLORAN_GUI_STATIC_PATHS ${VELLORAN_STATIC_${library}})
endforeach()
find_path(VELLORAN_FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
find_package(X11 REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(Freetype REQUIRED)

add_library(velloran_fltk INTERFACE)
target_include_directories(velloran_fltk SYSTEM INTERFACE ${VELLORAN_FLTK_INCLUDE_DIR})
target_link_libraries(velloran_fltk INTERFACE ${VELLORAN_GUI_STATIC_PATHS}
  X11::Xext X11::X11 Fontconfig::Fontconfig Freetype::Freetype Threads::Threads ${CMAKE_DL_LIBS} m)

# What both windowed programs share: the FLTK hand-over, drive pages, message boxes, dialogs.
file(GLOB VELLORAN_GUI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/gui/*.cpp)
add_library(velloran_gui STATIC ${VELLORAN_GUI_SOURCES})
target_link_libraries(velloran_gui PUBLIC velloran_engine velloran_fltk)

function(velloran_gui_test_links)
  if(TARGET test_gui)
    target_link_libraries(test_gui PRIVATE velloran_gui)
  endif()
endfunction()
cmake_language(DEFER CALL velloran_gui_test_links)
