# cmake -DSOURCE=<generated .cpp> -DCLASS=<recogniser class> -P AntlrLazyTables.cmake
#
# The ANTLR 4.7 C++ target builds each recogniser's tables (token names, the
# deserialized ATN and its decision DFAs) in the constructor of a static
# `Initializer` object, so every program that links a grammar pays for it at
# start-up, whether or not it ever reads text with it: a few million
# instructions and hundreds of touched pages per grammar. This rewrites the
# generated source so that the tables are built by a function-local static
# the first time a recogniser of the class is constructed: C++ makes that
# initialisation thread-safe, and the tables are read-only afterwards, as
# before. Only the instance getters read the tables (all of them private),
# and they are reached through a constructed recogniser.
#
# The rewrite fails the build when the generated code no longer has the shape
# it expects, rather than leaving the eager initialisation in place unnoticed.

if(NOT SOURCE OR NOT CLASS)
  message(FATAL_ERROR "AntlrLazyTables.cmake needs -DSOURCE=<file> -DCLASS=<name>")
endif()
file(READ ${SOURCE} text)

set(definition "\n${CLASS}::Initializer ${CLASS}::_init;\n")
string(FIND "${text}" "${definition}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: no static initializer definition of ${CLASS} to defer")
endif()
string(REPLACE "${definition}" "\n" text "${text}")

# The recogniser's one constructor, `Class::Class(Stream *input) : Base(input) {`:
# the tables are needed by the interpreter it creates in its body.
set(constructor "\n${CLASS}::${CLASS}\\([A-Za-z:]+ \\*input\\) : [A-Za-z:]+\\(input\\) {\n")
string(REGEX MATCHALL "${constructor}" found "${text}")
list(LENGTH found count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${SOURCE}: expected one constructor of ${CLASS}, found ${count}")
endif()
string(REGEX REPLACE "(${constructor})"
       "\\1  static const Initializer tables; // built once, by the first recogniser\n  (void)tables;\n"
       text "${text}")

file(WRITE ${SOURCE} "${text}")
