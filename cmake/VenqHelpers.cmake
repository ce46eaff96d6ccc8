# venq_module_library(<name> SOURCES <files...> [LIBS <libs...>])
# A static, position-independent part of the module libdudiv.so. Tests link the
# parts they need directly.
function(venq_module_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY VENQ_MODULE_PARTS ${name})
endfunction()

# venq_test(<name> SOURCES <files...> [LIBS <libs...>] [ENV <VAR=value...>]
#           [LABELS <labels...>] [TIMEOUT <seconds>]
#           [PARTS <suffix> <gtest filter> [<suffix> <gtest filter> ...]])
# One GoogleTest executable registered with CTest. VENQ_HOME points at the
# folder of the built binaries so that run-time loaded libraries are found.
# Tests run side by side on few cores: two OpenMP threads each, which sleep
# rather than spin while they wait (spinning threads of one test starve the
# others and slow a loaded machine by an order of magnitude).
# PARTS registers a long program as several tests that run side by side:
# <name>_<suffix> runs the cases its filter selects that no earlier part took,
# and <name> the cases that no part selects, so that a case added later is
# never left out.
function(venq_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS;PARTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(VENQ_SANITIZE OR VENQ_TSAN)
    # A test's own code sets up cases and checks results; the numerics it calls
    # are in the libraries, which keep -O2. Instrumented at -O2 the test sources
    # took most of the build; at -O1 they compile in 60 % of the time.
    target_compile_options(${name} PRIVATE -O1)
  endif()
  if(VENQ_SANITIZE)
    # The undefined-behaviour checks are for the product's code, which the libraries
    # and venq carry with both sanitizers; in a test's own sources they doubled the
    # compile time (97 s -> 54 s for the circuit engine test at -O1) and made a
    # two-core build take most of its time on tests. Memory errors are still caught there.
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  set(tests "")
  set(elsewhere "")
  while(ARG_PARTS)
    list(POP_FRONT ARG_PARTS suffix selected)
    set(filter ${selected})
    if(elsewhere)
      list(JOIN elsewhere ":" taken)
      set(filter "${selected}-${taken}")
    endif()
    add_test(NAME ${name}_${suffix} COMMAND ${name} --gtest_filter=${filter}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    list(APPEND tests ${name}_${suffix})
    list(APPEND elsewhere ${selected})
  endwhile()
  if(elsewhere)
    list(JOIN elsewhere ":" taken)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${taken} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  list(APPEND tests ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${VENQ_TIMEOUT_SCALE}")
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "VENQ_HOME=${CMAKE_BINARY_DIR}/bin;VENQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};OMP_NUM_THREADS=2;OMP_WAIT_POLICY=passive;${ARG_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if("threads" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY VENQ_THREADED_TESTS ${name})
  endif()
endfunction()

# venq_benchmark(<name> SOURCES <files...> [LIBS <libs...>])
# Benchmarks are built by `make bench` only, never by the test build.
function(venq_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  if(NOT TARGET bench)
    add_custom_target(bench)
  endif()
  add_dependencies(bench ${name})
endfunction()

# venq_existing_targets(<out> <names...>): the names that are targets already,
# so that a folder can link the parts of the system that have been built so far.
function(venq_existing_targets out)
  set(found "")
  foreach(t IN LISTS ARGN)
    if(TARGET ${t} OR t MATCHES "::")
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# venq_engine(<kind> SOURCES <files...> [LIBS <libs...>])
# The engines of one folder engines/<kind>/: a static part dudiv_engine_<kind>
# of the module, on top of the engine frame. Its static registrar makes the
# module's engine factory build its engines.
function(venq_engine kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  venq_module_library(dudiv_engine_${kind} SOURCES ${ARG_SOURCES} LIBS dudiv_host ${ARG_LIBS})
endfunction()

# venq_engine_test(<name> SOURCES <files...> ENGINES <kinds...> [LIBS <libs...>]
#                  [LABELS <labels...>] [TIMEOUT <seconds>] [PARTS <suffix> <filter> ...])
# A test of engines: the engine parts are linked whole, so that their static
# registrars run as they do in the module, and the test may run the host
# program (the module, the data engine and venq are built first).
function(venq_engine_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;ENGINES;LIBS;LABELS;PARTS" ${ARGN})
  set(parts "")
  foreach(kind IN LISTS ARG_ENGINES)
    list(APPEND parts dudiv_engine_${kind})
  endforeach()
  set(extra "")
  if(ARG_TIMEOUT)
    list(APPEND extra TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_LABELS)
    list(APPEND extra LABELS ${ARG_LABELS})
  endif()
  if(ARG_PARTS)
    list(APPEND extra PARTS ${ARG_PARTS})
  endif()
  venq_test(${name} SOURCES ${ARG_SOURCES}
    LIBS -Wl,--whole-archive ${parts} -Wl,--no-whole-archive ${parts} dudiv_host
         nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS} ${ARG_LIBS}
    ${extra})
  foreach(target IN ITEMS dudiv rador venq)
    if(TARGET ${target})
      add_dependencies(${name} ${target})
    endif()
  endforeach()
endfunction()

# venq_engine_tests(<kind> [ENGINES <kinds...>] [LIBS <libs...>] [TIMEOUT <seconds>])
# Every test_<name>.cpp of the calling folder as the engine test <kind>_<name>,
# linked with the engines of <kind> and of ENGINES; split into the PARTS that
# the variable <kind>_<name>_PARTS lists, where the folder sets one.
function(venq_engine_tests kind)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENGINES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" unit ${stem})
    venq_engine_test(${kind}_${unit} SOURCES ${src} ENGINES ${kind} ${ARG_ENGINES}
      LIBS ${ARG_LIBS} TIMEOUT ${ARG_TIMEOUT} PARTS ${${kind}_${unit}_PARTS})
  endforeach()
endfunction()

# venq_test_costs(<test> <seconds> [<test> <seconds> ...])
# How long the longest tests take in an instrumented build. CTest starts the
# costliest tests first, also on a fresh build with no timings of its own: a
# long test that starts last holds up the end of a run on few cores. A name
# that is no test (a folder not built) is passed over.
function(venq_test_costs)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs test seconds)
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES COST ${seconds})
    endif()
  endwhile()
endfunction()

# venq_include_root(<folder> <out-var>)
# The include root of the sources of <folder> (a source folder such as
# "engines/bend", or a test folder such as "tests/engines/bend"): a directory
# in the build tree holding links to what those sources may include, so that
# the compiler itself refuses an include across the layers (the same rules as
# scripts/check-layers: each layer sees the layers below it; the FDTD cores
# (fdtdcore/) sit between host/ and the engines; an engine kind sees its own
# folder, not another kind's; a kernel library sees its own
# folder and the other libraries' public headers; a test folder sees what its
# folder sees plus the test support of those folders). <out-var> is empty for
# folders that may include everything (apps, the tests of apps, bench).
function(venq_include_root folder out)
  set(public kernels/zoriv/zoriv.h kernels/vuzide/vuzide.h kernels/duzar/duzar.h)
  set(test_folder "")
  set(source_folder ${folder})
  if(folder MATCHES "^tests/(.+)$")
    set(test_folder ${folder})
    set(source_folder ${CMAKE_MATCH_1})
  endif()
  if(source_folder MATCHES "^kernels/([a-z]+)$")
    set(items platform ${source_folder})
    foreach(header IN LISTS public)
      if(NOT header MATCHES "^${source_folder}/")
        list(APPEND items ${header})
      endif()
    endforeach()
  elseif(source_folder STREQUAL "kernels")  # the kernel tests: every library whole
    set(items platform kernels)
  elseif(source_folder STREQUAL "platform")
    set(items platform ${public})
  elseif(source_folder STREQUAL "runtime")
    set(items platform ${public} runtime)
  elseif(source_folder STREQUAL "designdata")
    set(items platform ${public} runtime designdata)
  elseif(source_folder MATCHES "^(rador|ruvuv)$")
    set(items platform ${public} runtime designdata ${source_folder})
  elseif(source_folder STREQUAL "datamodel")
    set(items platform ${public} runtime designdata rador ruvuv datamodel)
  elseif(source_folder STREQUAL "host")
    set(items platform ${public} runtime designdata rador ruvuv datamodel host)
  elseif(source_folder STREQUAL "fdtdcore")
    set(items platform ${public} runtime designdata rador ruvuv datamodel host fdtdcore)
  elseif(source_folder MATCHES "^engines/[a-z0-9]+$")
    set(items platform ${public} runtime designdata rador ruvuv datamodel host fdtdcore ${source_folder})
  elseif(source_folder STREQUAL "engines")  # the engines' own tests: every engine
    set(items platform ${public} runtime designdata rador ruvuv datamodel host fdtdcore engines)
  else()
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  if(test_folder)
    # The test support of the folders seen (their test folders' files and, for
    # a kernel library or an engine kind, the shared support one level up).
    set(tests "")
    foreach(item IN LISTS items)
      if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/${item})
        list(APPEND tests tests/${item})
      endif()
    endforeach()
    foreach(parent IN ITEMS kernels engines)
      if(source_folder MATCHES "^${parent}/" OR source_folder MATCHES "^(host|engines)")
        file(GLOB shared RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/${parent}/*.h)
        list(APPEND tests ${shared})
      endif()
    endforeach()
    list(APPEND items ${tests} ${test_folder})
    list(REMOVE_DUPLICATES items)
  endif()
  string(REPLACE "/" "-" name ${folder})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  foreach(item IN LISTS items)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${item} AND NOT EXISTS ${root}/${item})
      get_filename_component(parent ${root}/${item} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${item} ${root}/${item} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Adds the folder with the include root of its sources (the whole tree where
# venq_include_root gives none).
function(venq_add_folder folder)
  venq_include_root(${folder} root)
  if(NOT root)
    set(root ${CMAKE_SOURCE_DIR})
  endif()
  set_property(DIRECTORY PROPERTY INCLUDE_DIRECTORIES ${root})
  add_subdirectory(${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_BINARY_DIR}/${folder})
  set_property(DIRECTORY PROPERTY INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR})
endfunction()
