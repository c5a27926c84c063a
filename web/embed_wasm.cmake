# cmake -DWASM=folio.wasm -DOUT=folio-wasm.js -P embed_wasm.cmake
# Writes the module's bytes as one base64 string in a script, for the page
# opened from file://, where it cannot fetch folio.wasm.
execute_process(COMMAND base64 -w 0 ${WASM} OUTPUT_VARIABLE encoded RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot encode ${WASM}")
endif()
file(WRITE ${OUT} "// folio.wasm as base64, for the page opened from file://.\n"
                  "var FOLIO_WASM_BASE64 = \"${encoded}\";\n")
