# ostrade_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l] [TIMEOUT s])
# One GoogleTest executable; every case becomes its own CTest test, found when
# ctest runs (not at build time, so sanitizer builds do not run tests early).
# Every test may run the programs of the program folder, so it depends on them.
function(ostrade_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Only a test that declares its own Qt objects needs moc; for the others
  # AUTOMOC only costs a generator step and an empty source file to compile.
  set(needs_moc OFF)
  foreach(src ${T_SOURCES})
    get_filename_component(src ${src} ABSOLUTE)
    file(STRINGS ${src} moc_lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
    if(moc_lines)
      set(needs_moc ON)
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES AUTOMOC ${needs_moc} AUTORCC OFF)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(${name} PRIVATE ${T_LIBS} ostrade_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${name} program_folder)
  # Programs over Qt share one precompiled header, the others another.
  set(pch ostrade_pch_tests)
  foreach(lib ${T_LIBS})
    if(lib MATCHES "^(Qt6::|ostrade_(platform|common|converter|hyperlink)$|pellux_companion$)")
      set(pch ostrade_pch_qt_tests)
    endif()
  endforeach()
  ostrade_use_pch(${name} ${pch})
  # Headless, in a fixed locale, whoever starts ctest. ENVIRONMENT cannot carry
  # two variables through gtest_discover_tests (it splits the list), so the
  # test and its discovery run behind env(1) instead.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  # The sanitizer builds make only the tests and the program folder.
  if(NOT TARGET all_tests)
    add_custom_target(all_tests)
  endif()
  add_dependencies(all_tests ${name})
  # Threaded tests also run under ThreadSanitizer; that build makes only them.
  if("threads" IN_LIST T_LABELS)
    if(NOT TARGET threaded_tests)
      add_custom_target(threaded_tests)
    endif()
    add_dependencies(threaded_tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # An empty LABELS value would swallow the next property name.
  set(label_props "")
  if(T_LABELS)
    set(label_props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT ${T_TIMEOUT}
      ${label_props})
endfunction()

# ostrade_add_test_folder(LIBS x y): every *_test.cpp of the calling folder
# becomes its own test program <folder>_<name>. A file that holds the line
#   // ctest-labels: threads
# gets those labels (space-separated).
function(ostrade_add_test_folder)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    file(STRINGS ${t} label_line REGEX "^// ctest-labels:" LIMIT_COUNT 1)
    set(labels "")
    if(label_line)
      string(REGEX REPLACE "^// ctest-labels:[ ]*" "" labels "${label_line}")
      separate_arguments(labels)
    endif()
    ostrade_add_test(${folder}_${base} SOURCES ${t} LIBS ${F_LIBS} LABELS ${labels})
  endforeach()
endfunction()
