# Grammars turned into C++ at build time by the ANTLR tool.

set(RVL_ANTLR_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# rvl_antlr_library(TARGET NAME LEXER lexer.g4 PARSER parser.g4)
# Generates NAME's lexer and parser into the build tree and builds them as
# the static library TARGET, which carries the (static) runtime and the
# generated headers to whatever links it.
function(rvl_antlr_library target)
  cmake_parse_arguments(arg "" "NAME;LEXER;PARSER" "" ${ARGN})
  find_package(antlr4-runtime REQUIRED)
  find_program(RVL_ANTLR4_TOOL antlr4 REQUIRED)

  set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(antlr_args -Dlanguage=Cpp -no-listener -no-visitor -Xexact-output-dir -o ${gen})
  get_filename_component(lexer ${arg_LEXER} NAME_WE)
  get_filename_component(parser ${arg_PARSER} NAME_WE)

  # The generated files include "antlr4-runtime.h" from their own folder
  # first. The runtime's umbrella header pulls in its interpreter-data
  # reader, whose constructor clang rejects (it default-constructs a
  # Vocabulary that cannot be); nothing here uses it, so the umbrella placed
  # beside the generated files is the installed one without that line.
  file(READ ${ANTLR4_INCLUDE_DIR}/antlr4-runtime.h umbrella)
  string(REGEX REPLACE "#include \"misc/InterpreterDataReader.h\"\n" "" umbrella "${umbrella}")
  file(GENERATE OUTPUT ${gen}/antlr4-runtime.h CONTENT "${umbrella}")

  # The tool's code builds the recognisers' tables at program start; they are
  # built on first use instead, so that programs that never parse with a
  # grammar do not pay for it.
  set(lazy_tables ${RVL_ANTLR_CMAKE_DIR}/AntlrLazyTables.cmake)

  add_custom_command(
    OUTPUT ${gen}/${lexer}.cpp ${gen}/${lexer}.h ${gen}/${lexer}.tokens
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${RVL_ANTLR4_TOOL} ${antlr_args} ${arg_LEXER}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${gen}/${lexer}.cpp -DCLASS=${lexer} -P ${lazy_tables}
    DEPENDS ${arg_LEXER} ${lazy_tables}
    COMMENT "Generating the ${arg_NAME} lexer"
    VERBATIM)
  add_custom_command(
    OUTPUT ${gen}/${parser}.cpp ${gen}/${parser}.h
    COMMAND ${RVL_ANTLR4_TOOL} ${antlr_args} -lib ${gen} ${arg_PARSER}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${gen}/${parser}.cpp -DCLASS=${parser} -P ${lazy_tables}
    DEPENDS ${arg_PARSER} ${gen}/${lexer}.tokens ${lazy_tables}
    COMMENT "Generating the ${arg_NAME} parser"
    VERBATIM)

  # Generated code: its own target so that it gets no warnings and the
  # -fno-char8_t it needs (the 4.7 tool writes u8"" literals into std::string).
  add_library(${target} STATIC ${gen}/${lexer}.cpp ${gen}/${parser}.cpp)
  rvl_quiet(${target})
  target_compile_options(${target} PRIVATE -fno-char8_t)
  target_include_directories(${target} SYSTEM PUBLIC ${gen} ${ANTLR4_INCLUDE_DIR})
  # The runtime is linked statically: the shared one costs every process
  # that links a grammar thousands of symbol bindings at load (it is built
  # with immediate binding) and the pages they write, about a millisecond of
  # start-up, which matters to the programs that read one layer each. Only
  # executables link these libraries; a shared library that linked one would
  # carry a second copy of the runtime and its statics into the process, so
  # keep the grammars out of shared libraries.
  target_link_libraries(${target} PUBLIC antlr4_static)
endfunction()
