# The transfer tests run with the texts the programs carry, so that their error lines read as the user's.
function(velloran_transfer_test_links)
  if(TARGET test_transfer)
    target_link_libraries(test_transfer PRIVATE velloran_language_resources)
  endif()
endfunction()
cmake_language(DEFER CALL velloran_transfer_test_links)
