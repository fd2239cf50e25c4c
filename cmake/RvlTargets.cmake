# Source lists come from globs so that a new file needs no CMake edit.
# Platform files of other systems (suffix _Windows) are never compiled here.
function(rvl_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND files ${found})
  endforeach()
  list(FILTER files EXCLUDE REGEX "_Windows\\.(cpp|c)$")
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A test executable made of every .cpp file directly inside one folder.
function(rvl_add_test_executable name dir)
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  rvl_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# rvl_library(name [WHOLE] DIRS <recursive dirs> FLAT <non-recursive dirs>
#             DEPS <public deps> [PCH <headers>])
# A static library from the globbed folders, or an interface target that
# only forwards its dependencies while the folders are still empty.
# WHOLE: the library holds self-registering classes (static registrars that
# nothing references); the archive is built as <name>_archive and <name>
# links it with WHOLE_ARCHIVE, so no registrar is dropped by the linker.
function(rvl_library name)
  cmake_parse_arguments(A "WHOLE" "" "DIRS;FLAT;DEPS;PCH" ${ARGN})
  rvl_glob_sources(srcs ${A_DIRS})
  foreach(dir IN LISTS A_FLAT)
    file(GLOB flat CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND srcs ${flat})
  endforeach()
  if(srcs)
    set(lib ${name})
    if(A_WHOLE)
      set(lib ${name}_archive)
    endif()
    add_library(${lib} STATIC ${srcs})
    rvl_warnings(${lib})
    target_include_directories(${lib} PUBLIC ${RVL_SRC})
    target_link_libraries(${lib} PUBLIC ${A_DEPS})
    if(A_PCH)
      target_precompile_headers(${lib} PRIVATE ${A_PCH})
    endif()
    if(A_WHOLE)
      add_library(${name} INTERFACE)
      target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${RVL_SRC})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# The libraries a bench or fuzz source names in its "// LIBS: a b c" line,
# or the default when it has none.
function(rvl_source_libs out file default)
  file(STRINGS ${file} line REGEX "^// LIBS:" LIMIT_COUNT 1)
  if(line)
    string(REGEX REPLACE "^// LIBS:[ ]*" "" libs "${line}")
    separate_arguments(libs)
  else()
    set(libs ${default})
  endif()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# Whether every named target exists (a program whose libraries are not part
# of this configuration is skipped rather than failing the configure).
function(rvl_targets_exist out)
  set(ok TRUE)
  foreach(t IN LISTS ARGN)
    if(NOT TARGET ${t})
      set(ok FALSE)
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()
