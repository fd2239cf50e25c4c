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
  rvl_unity(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# rvl_add_scaled_tests(name filter)
# Runs the tests of a test program that match the GoogleTest filter once
# more at a display scale of 2, as GTK runs a program on a 200 % desktop
# (GDK_SCALE=2); their names begin with "scale2.".
function(rvl_add_scaled_tests name filter)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_PREFIX "scale2."
    TEST_FILTER "${filter}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "GDK_SCALE=2")
endfunction()

# rvl_add_large_text_tests(name filter)
# The same for text at 150 %, as GTK draws it on a desktop with large text
# (GDK_DPI_SCALE=1.5); their names begin with "dpi150.".
function(rvl_add_large_text_tests name filter)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_PREFIX "dpi150."
    TEST_FILTER "${filter}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "GDK_DPI_SCALE=1.5")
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
    rvl_unity(${lib})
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

# Batches of a target's C++ files compiled as one unit each, so that the
# heavy headers they share are read once per batch rather than once per file.
# The batch files are generated with includes relative to their own folder:
# CMake's own unity build names every file by its absolute path, which puts
# the checkout's folder into the compiled text (__FILE__, source locations)
# and keeps the compiler cache from serving a checkout elsewhere. A file
# marked SKIP_UNITY_BUILD_INCLUSION is compiled on its own. The files of one
# library or test folder may share a unit, so the names each keeps to itself
# (anonymous namespaces, statics) must differ between them.
# A build that recompiles one file at a time while editing can turn it off.
option(RVL_UNITY_BUILD "Compile each library's and test program's C++ files in batches" ON)
set(RVL_UNITY_BATCH 8 CACHE STRING "C++ files per batch of a unity build")

# Writes the files gathered in `members` as the next batch of rvl_unity (a
# lone file stays a source of its own).
macro(_rvl_unity_flush)
  list(LENGTH members _count)
  if(_count EQUAL 1)
    list(APPEND kept ${members})
  elseif(_count GREATER 1)
    set(_content "")
    foreach(_member IN LISTS members)
      file(RELATIVE_PATH _rel ${dir} ${_member})
      string(APPEND _content "#include \"${_rel}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${_content}")
    list(APPEND kept ${dir}/batch_${index}.cpp)
    math(EXPR index "${index} + 1")
  endif()
  set(members)
endmacro()

function(rvl_unity target)
  if(NOT RVL_UNITY_BUILD)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  set(dir ${CMAKE_BINARY_DIR}/unity/${target})
  set(kept)
  set(batched)
  foreach(s IN LISTS srcs)
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${srcdir} OUTPUT_VARIABLE abs)
    get_source_file_property(skip ${abs} SKIP_UNITY_BUILD_INCLUSION)
    # Generated files stay sources of their own, so the rules that make
    # them still run before anything includes them.
    get_source_file_property(generated ${abs} GENERATED)
    if(abs MATCHES "\\.cpp$" AND NOT skip AND NOT generated)
      list(APPEND batched ${abs})
    else()
      list(APPEND kept ${s})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  # A batch never spans folders. A folder is a module, and a program takes
  # whole batches out of a library's archive: a batch that mixed folders
  # would bring in what another module needs and the program does not link.
  # The OpenGL loader's header refuses to follow the system's <GL/gl.h>,
  # which the toolkit's GL canvas pulls in: files that load GL go first.
  set(keyed)
  foreach(abs IN LISTS batched)
    get_filename_component(folder ${abs} DIRECTORY)
    file(STRINGS ${abs} gl REGEX "^#include \"RVL/Graphics/GL.h\"" LIMIT_COUNT 1)
    if(gl)
      list(APPEND keyed "${folder}|0|${abs}")
    else()
      list(APPEND keyed "${folder}|1|${abs}")
    endif()
  endforeach()
  list(SORT keyed)
  set(index 0)
  set(members)
  set(lastFolder "")
  foreach(key IN LISTS keyed)
    string(REPLACE "|" ";" parts "${key}")
    list(GET parts 0 folder)
    list(GET parts 2 abs)
    list(LENGTH members inBatch)
    if(inBatch GREATER 0 AND (inBatch EQUAL RVL_UNITY_BATCH OR NOT folder STREQUAL lastFolder))
      _rvl_unity_flush()
    endif()
    list(APPEND members ${abs})
    set(lastFolder ${folder})
  endforeach()
  _rvl_unity_flush()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()
