# vorn_test(NAME LABEL SOURCES... [LIBS lib...] [ENV VAR=VALUE...])
# One GoogleTest executable registered with CTest under a label (unit, integration, gui).
function(vorn_test name label)
  if(NOT VORN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(CMAKE_CROSSCOMPILING)
    # One CTest test per program: discovering cases would start Wine once per program at build time.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${label} ENVIRONMENT "${T_ENV}")
  else()
    # Test discovery cannot pass a list-valued ENVIRONMENT through; run the tests under env(1) instead.
    if(T_ENV)
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${T_ENV}")
    endif()
    gtest_discover_tests(${name}
      PROPERTIES LABELS ${label}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Pick name_linux.cpp or name_windows.cpp for each platform facility.
function(vorn_platform_sources out)
  set(result)
  foreach(stem ${ARGN})
    if(WIN32)
      list(APPEND result ${stem}_windows.cpp)
    else()
      list(APPEND result ${stem}_linux.cpp)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vorn_include_check(NAME TARGET FORBIDDEN folder/...): a test that the target's sources and the
# project headers they reach include nothing under the forbidden folders.
function(vorn_include_check name target)
  if(NOT VORN_TESTS OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(files)
  foreach(src ${sources})
    if(NOT IS_ABSOLUTE ${src})
      list(APPEND files ${rel}/${src})
    endif()
  endforeach()
  list(JOIN files "\\;" files)
  list(JOIN ARGN "\\;" forbidden)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DFILES=${files}
    -DFORBIDDEN=${forbidden} -P ${PROJECT_SOURCE_DIR}/cmake/includes.cmake)
  set_tests_properties(${name} PROPERTIES LABELS unit)
endfunction()
