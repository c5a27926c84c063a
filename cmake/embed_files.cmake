# Writes OUTPUT, a C++ source defining machine::prep::embedded_documents():
# the files named in INPUTS (a comma-separated list) as byte arrays with their names.
# Run with cmake -DOUTPUT=... -DINPUTS=... -P embed_files.cmake.
string(REPLACE "," ";" INPUTS "${INPUTS}")
set(body "")
set(table "")
set(index 0)
foreach(input ${INPUTS})
  get_filename_component(name ${input} NAME)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char document_${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", document_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from the documents in docs/: do not edit.\n"
"#include \"machine/prep/embedded_documents.h\"\n\n"
"namespace machine::prep {\nnamespace {\n${body}}  // namespace\n\n"
"std::span<const EmbeddedDocument> embedded_documents() {\n"
"  static const EmbeddedDocument documents[] = {\n${table}  };\n"
"  return documents;\n}\n\n}  // namespace machine::prep\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
