# Language data: one package per language (build/Language/<Name>.so, copied beside the wizard) and the
# resource tables compiled into the programs that carry their languages (target velloran_language_resources).

set(VELLORAN_LANGUAGES English Russian)
set(VELLORAN_LANGUAGE_SOURCES)
foreach(language IN LISTS VELLORAN_LANGUAGES)
  list(APPEND VELLORAN_LANGUAGE_SOURCES ${CMAKE_SOURCE_DIR}/src/languages/${language}.cpp)
endforeach()

# Packages keep every symbol but the five exports to themselves.
set(VELLORAN_LANGUAGE_PACKAGE_TARGETS)
foreach(language IN LISTS VELLORAN_LANGUAGES)
  set(target velloran_language_package_${language})
  add_library(${target} MODULE
    src/languages/LanguagePackage.cpp src/languages/${language}.cpp
    src/platform/Strings.cpp src/common/ProductIdentity.cpp)
  target_include_directories(${target} PRIVATE src)
  target_compile_definitions(${target} PRIVATE VELLORAN_LANGUAGE_TABLE=LanguageTable${language})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${language}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Language
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  list(APPEND VELLORAN_LANGUAGE_PACKAGE_TARGETS ${target})
endforeach()
add_custom_target(velloran_language_packages DEPENDS ${VELLORAN_LANGUAGE_PACKAGE_TARGETS})

# The resource tables: generated from the same data, registered while the program starts.
add_executable(velloran_language_resources_generator
  src/languages/LanguageResourcesGenerator.cpp ${VELLORAN_LANGUAGE_SOURCES})
target_link_libraries(velloran_language_resources_generator PRIVATE velloran_engine)
set(VELLORAN_LANGUAGE_RESOURCES_CPP ${CMAKE_BINARY_DIR}/generated/LanguageResources.cpp)
add_custom_command(OUTPUT ${VELLORAN_LANGUAGE_RESOURCES_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND velloran_language_resources_generator ${VELLORAN_LANGUAGE_RESOURCES_CPP}
  DEPENDS velloran_language_resources_generator
  COMMENT "Generating the language resource tables")
# An object library, so that every table is linked and registers itself although nothing names it.
add_library(velloran_language_resources OBJECT ${VELLORAN_LANGUAGE_RESOURCES_CPP})
target_link_libraries(velloran_language_resources PUBLIC velloran_engine)

# Packages the language tests load: one source, one variant per case.
function(velloran_language_test_package name)
  cmake_parse_arguments(arg "" "" "DEFINITIONS" ${ARGN})
  set(target velloran_language_test_package_${name})
  add_library(${target} MODULE tests/language/packages/TestPackage.cpp)
  target_include_directories(${target} PRIVATE src)
  target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/language-packages
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY VELLORAN_LANGUAGE_TEST_PACKAGES ${target})
endfunction()

# The test programs are declared after this file; add the test packages once the directory is complete.
function(velloran_language_test_links)
  if(NOT TARGET test_language)
    return()
  endif()
  velloran_language_test_package(English DEFINITIONS PACKAGE_ID=1033)
  velloran_language_test_package(Russian DEFINITIONS PACKAGE_ID=1049)
  velloran_language_test_package(German DEFINITIONS PACKAGE_ID=1031)
  velloran_language_test_package(FrenchByRobot DEFINITIONS PACKAGE_ID=1036 PACKAGE_TRANSLATED_BY=3)
  velloran_language_test_package(ItalianNoExtended DEFINITIONS PACKAGE_ID=1040 PACKAGE_NO_EXTENDED)
  velloran_language_test_package(SpanishNoStrings DEFINITIONS PACKAGE_ID=3082 PACKAGE_NO_STRINGS)
  velloran_language_test_package(DutchProtocol2 DEFINITIONS PACKAGE_ID=1043 PACKAGE_PROTOCOL=2)
  velloran_language_test_package(PolishOtherProgram DEFINITIONS PACKAGE_ID=1045 PACKAGE_OTHER_PROGRAM)
  get_property(packages GLOBAL PROPERTY VELLORAN_LANGUAGE_TEST_PACKAGES)
  target_link_libraries(test_language PRIVATE velloran_language_resources)
  target_sources(test_language PRIVATE ${VELLORAN_LANGUAGE_SOURCES})
  add_dependencies(test_language velloran_language_packages ${packages})
endfunction()
cmake_language(DEFER CALL velloran_language_test_links)
