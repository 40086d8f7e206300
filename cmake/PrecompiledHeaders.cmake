# Precompiled headers: the Qt, standard library and GoogleTest headers that
# most of our sources include are parsed once per build folder instead of once
# per source file. Three headers are made, one per set of compiler flags:
#   ostrade_pch_qt          our libraries and programs over Qt (reused from ostrade_platform)
#   ostrade_pch_qt_tests    test programs over Qt (adds GoogleTest)
#   ostrade_pch_tests       test programs without Qt (the encoder's tests)
# GStreamer and FFmpeg headers stay out: a handful of files include them, and
# GLib's macros (TRUE, MIN, ...) would reach every file.
#
# ccache caches nothing that uses a precompiled header unless its sloppiness
# allows it, so the default is off when ccache launches the compiler.
set(_pch_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(_pch_default OFF)
endif()
option(OSTRADE_PRECOMPILED_HEADERS "Precompile the Qt, standard and GoogleTest headers" ${_pch_default})

set(OSTRADE_PCH_STD
  <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread> <vector>)
set(OSTRADE_PCH_QT
  <QAbstractButton> <QAction> <QApplication> <QCheckBox> <QCloseEvent> <QColor> <QComboBox>
  <QContextMenuEvent> <QCoreApplication> <QCursor> <QDir> <QElapsedTimer> <QEvent> <QFileInfo>
  <QFocusEvent> <QFont> <QFontMetrics> <QGroupBox> <QHeaderView> <QIcon> <QImage> <QKeyEvent>
  <QLabel> <QLineEdit> <QMenu> <QMenuBar> <QMetaObject> <QMouseEvent> <QMutex> <QObject>
  <QPainter> <QPalette> <QPixmap> <QPointer> <QPushButton> <QRect> <QSlider> <QString> <QStyle>
  <QThread> <QTimer> <QTreeWidget> <QUrl> <QVBoxLayout> <QWidget>)
set(OSTRADE_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# Loading the Qt header costs about as much as parsing a few Qt headers, so a
# library source that reaches no Qt header (through our own headers, followed
# a few levels) compiles faster without it.
set(OSTRADE_PCH_SEARCH_DIRS)
foreach(dir platform COMMON converter hyperlink companion mavrel encsession tests/support)
  list(APPEND OSTRADE_PCH_SEARCH_DIRS ${CMAKE_SOURCE_DIR}/${dir})
endforeach()

function(_ostrade_reaches_qt file depth out)
  get_property(known GLOBAL PROPERTY "OSTRADE_REACHES_QT_${file}" SET)
  if(known)
    get_property(result GLOBAL PROPERTY "OSTRADE_REACHES_QT_${file}")
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  set(result OFF)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  get_filename_component(here ${file} DIRECTORY)
  foreach(line ${lines})
    if(line MATCHES "<Q[A-Za-z]")
      set(result ON)
      break()
    endif()
    if(depth GREATER 0 AND line MATCHES "\"([^\"]+)\"")
      set(name ${CMAKE_MATCH_1})
      math(EXPR next "${depth} - 1")
      foreach(dir ${here} ${OSTRADE_PCH_SEARCH_DIRS})
        if(EXISTS ${dir}/${name})
          _ostrade_reaches_qt(${dir}/${name} ${next} sub)
          if(sub)
            set(result ON)
          endif()
          break()
        endif()
      endforeach()
      if(result)
        break()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "OSTRADE_REACHES_QT_${file}" ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Sources of TARGET that reach no Qt header go without the precompiled header.
function(_ostrade_skip_pch_without_qt target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(src ${sources})
    if(src MATCHES "\\.cpp$")
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
      _ostrade_reaches_qt(${path} 6 qt)
      if(NOT qt)
        set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()

# ostrade_qt_pch(TARGET): TARGET makes the Qt header that the others reuse.
function(ostrade_qt_pch target)
  if(OSTRADE_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${OSTRADE_PCH_STD} ${OSTRADE_PCH_QT})
    _ostrade_skip_pch_without_qt(${target})
  endif()
endfunction()

# ostrade_use_pch(TARGET FROM): TARGET reuses the precompiled header of FROM.
function(ostrade_use_pch target from)
  if(OSTRADE_PRECOMPILED_HEADERS AND TARGET ${from})
    target_precompile_headers(${target} REUSE_FROM ${from})
    if(from STREQUAL "ostrade_platform")
      _ostrade_skip_pch_without_qt(${target})
    endif()
  endif()
endfunction()

# The two headers for tests, each made by an otherwise empty object library
# that is compiled with the same flags as the tests that reuse it.
function(ostrade_add_test_pch)
  if(NOT OSTRADE_PRECOMPILED_HEADERS)
    return()
  endif()
  set(anchor ${CMAKE_CURRENT_BINARY_DIR}/pch_anchor.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The precompiled header's own source file.\n")
  add_library(ostrade_pch_qt_tests OBJECT ${anchor})
  # Not QTest: it reads QT_TESTCASE_BUILDDIR, which Qt sets per folder, so one
  # header could not serve the tests of every folder.
  target_link_libraries(ostrade_pch_qt_tests PRIVATE ostrade_platform GTest::gtest GTest::gmock)
  target_precompile_headers(ostrade_pch_qt_tests PRIVATE ${OSTRADE_PCH_STD} ${OSTRADE_PCH_QT} ${OSTRADE_PCH_GTEST})
  add_library(ostrade_pch_tests OBJECT ${anchor})
  target_link_libraries(ostrade_pch_tests PRIVATE Threads::Threads GTest::gtest GTest::gmock)
  target_precompile_headers(ostrade_pch_tests PRIVATE ${OSTRADE_PCH_STD} ${OSTRADE_PCH_GTEST})
  set_target_properties(ostrade_pch_qt_tests ostrade_pch_tests PROPERTIES AUTOMOC OFF AUTORCC OFF)
  # A header made with -fPIC is refused by sources compiled with -fPIE: test
  # programs over Qt end up with -fPIC (Qt asks for it), the others with -fPIE.
  set_target_properties(ostrade_pch_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(ostrade_pch_tests PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
endfunction()
