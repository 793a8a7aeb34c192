# Compiler options beyond the warnings: clang's C++23 library gap, the fuzzing build and ThreadSanitizer.

# libstdc++ 12 offers <expected> only when __cpp_concepts is at least 202002. Clang 16 to 18 implement
# what it needs (conditionally trivial special members) but still announce 201907, so announce 202002.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-U__cpp_concepts -D__cpp_concepts=202002L>")
endif()

option(VORN_FUZZ "Build the libFuzzer targets in fuzz/ (clang only) instead of the program" OFF)
option(VORN_TSAN "Build with ThreadSanitizer" OFF)

if(VORN_FUZZ AND VORN_TSAN)
  message(FATAL_ERROR "VORN_FUZZ and VORN_TSAN cannot be combined")
endif()
if((VORN_FUZZ OR VORN_TSAN) AND VORN_SANITIZE)
  message(FATAL_ERROR "VORN_SANITIZE cannot be combined with VORN_FUZZ or VORN_TSAN")
endif()

if(VORN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORN_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++-16")
  endif()
  set(VORN_TESTS OFF)
  # Every library is instrumented for coverage and checked by ASan and UBSan; only the fuzz targets
  # link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VORN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The development engine is a shared library linked with --no-undefined, so it takes clang's
    # runtime as a shared library too; that library lives in clang's own folder.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.tsan-x86_64.so
                    OUTPUT_VARIABLE vorn_tsan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(vorn_tsan_rt_dir "${vorn_tsan_rt}" DIRECTORY)
    add_link_options(-shared-libsan "LINKER:-rpath,${vorn_tsan_rt_dir}")
  endif()
endif()
