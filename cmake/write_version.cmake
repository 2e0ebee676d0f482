# Run at build time: writes the source that names this build's version, "1.02" or
# "1.02 (git 1a2b3c4)" when the sources are a git checkout. The file is rewritten only when its
# text changes, so a build of the same commit compiles and links nothing again.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P write_version.cmake
set(commit "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
    OUTPUT_VARIABLE commit
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(commit "")
  endif()
endif()
set(text "// Written by cmake/write_version.cmake at build time; not kept in the sources.\n")
string(APPEND text "#include \"version.h\"\n\n")
string(APPEND text "namespace kx7l {\n\n")
string(APPEND text "const char* const kProjectVersion = \"${VERSION}\";\n")
string(APPEND text "const char* const kSourceCommit = \"${commit}\";\n\n")
string(APPEND text "} // namespace kx7l\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
