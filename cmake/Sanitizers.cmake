if(RVL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # libstdc++'s <regex> trips this false positive under -O1 with ASan.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=address,undefined)
elseif(RVL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Every <atomic> user would warn that fences are not instrumented; we use none.
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
elseif(NOT RVL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "RVL_SANITIZE must be address, thread or empty")
endif()
if(RVL_BUILD_FUZZ)
  # Instrument every library for coverage; only the fuzzers link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
  # libstdc++ 12 hides std::expected unless __cpp_concepts reports C++20's
  # final value; clang 16 implements what <expected> uses but still reports
  # the older value.
  add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
endif()
