# The robustness tests run velloran-cli as a separate process, so it is built before them.
function(velloran_robustness_test_links)
  if(TARGET test_robustness)
    add_dependencies(test_robustness velloran-cli)
  endif()
endfunction()
cmake_language(DEFER CALL velloran_robustness_test_links)
