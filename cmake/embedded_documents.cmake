# folio_embedded_documents(VARIABLE ROOT): a custom command that writes the
# four documents in ROOT/docs as a C++ source (embed_files.cmake) into the
# current binary folder; VARIABLE is set to that source's path.
function(folio_embedded_documents variable root)
  set(documents ${root}/docs/READ-ME.DOC ${root}/docs/FOL-GLY.DOC ${root}/docs/IMPROVE.DOC
      ${root}/docs/OTH-PGMS.DOC)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_documents.cpp)
  string(REPLACE ";" "," document_list "${documents}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DINPUTS=${document_list}
            -P ${root}/cmake/embed_files.cmake
    DEPENDS ${documents} ${root}/cmake/embed_files.cmake VERBATIM)
  set(${variable} ${output} PARENT_SCOPE)
endfunction()
