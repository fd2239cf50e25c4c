find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers and __DATE__ would otherwise defeat the cache.
  # The base directory and the unhashed working directory let a clone in
  # another folder (CI, a second work tree) hit the objects this one stored:
  # ccache rewrites the checkout's absolute paths to relative ones.
  # The inode cache hashes each precompiled header (hundreds of megabytes)
  # once per build tree instead of once per compilation that includes it.
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_NOHASHDIR=1" "CCACHE_INODECACHE=1"
      ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
