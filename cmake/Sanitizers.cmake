if(LF_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LF_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Executables add these objects (see lf_add_test_binary, lf_add_bench).
  add_library(lf_tsan_suppressions OBJECT ${CMAKE_SOURCE_DIR}/cmake/TsanSuppressions.cpp)
elseif(NOT LF_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LF_SANITIZE must be asan, tsan or empty")
endif()

# Fuzz builds instrument every library the targets link; the targets
# themselves add the libFuzzer driver (fuzz/CMakeLists.txt).
if(LF_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LF_BUILD_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  if(NOT LF_SANITIZE STREQUAL "")
    message(FATAL_ERROR "LF_BUILD_FUZZ brings its own sanitizers; leave LF_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
