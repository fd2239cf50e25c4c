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
