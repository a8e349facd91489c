# vv_module(TARGET <name> [DIR <folder>] [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE regex...])
# One library of every source below the module folder, except its tests/ and Resources/.
# DEPS are what the module's headers expose to its users; PRIVATE_DEPS are linked but their
# headers stay inside the module (outside packages that only its .cpp files include).
function(vv_module)
  cmake_parse_arguments(VV "" "TARGET;DIR" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  if(NOT VV_DIR)
    set(VV_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${VV_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/|/Resources/|/main\\.cpp$|/fuzz/")
  foreach(pattern ${VV_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${VV_TARGET} STATIC ${sources})
    target_include_directories(${VV_TARGET} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${VV_TARGET} PUBLIC ${VV_DEPS} PRIVATE ${VV_PRIVATE_DEPS})
  else()
    # A module that holds no code yet still gives its target to those that link it.
    add_library(${VV_TARGET} INTERFACE)
    target_include_directories(${VV_TARGET} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${VV_TARGET} INTERFACE ${VV_DEPS} ${VV_PRIVATE_DEPS})
  endif()
endfunction()

# vv_tests(TARGET <test-exe> [DEPS ...] [EXCLUDE regex...]): every tests/**/*.cpp of the module in
# one GoogleTest program.
function(vv_tests)
  cmake_parse_arguments(VV "" "TARGET" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(pattern ${VV_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${VV_TARGET} ${sources})
  target_link_libraries(${VV_TARGET} PRIVATE ${VV_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${VV_TARGET} PRIVATE
    VV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
  # VEVUVEZ_TEST_HOST marks the process as a test host, so the library's data folder is a
  # temporary one of its own.
  gtest_discover_tests(${VV_TARGET} WORKING_DIRECTORY ${VV_OUTPUT_DIR} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "VEVUVEZ_TEST_HOST=set:1")
endfunction()

# vv_resources(<bundle-name>): copies this module's Resources/ into "<bundle-name>.resources"
# beside the executables, at every build.
function(vv_resources bundle)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/Resources)
  if(NOT EXISTS ${src})
    file(MAKE_DIRECTORY ${src})
  endif()
  set(dst ${VV_OUTPUT_DIR}/${bundle}.resources/Resources)
  add_custom_target(${bundle}_resources ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dst}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${src} ${dst}
    COMMENT "Copying ${bundle} resources")
endfunction()
