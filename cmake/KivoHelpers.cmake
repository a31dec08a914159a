# Shared build helpers. Each folder under src/ is one static library named
# kivo_<name>; tests/<area> is one test executable kivo_tests_<area>.

set(KIVO_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(KIVO_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A batch includes sources like headers, so GCC warns of every coroutine frame
  # holding a local type.
  list(APPEND KIVO_WARNINGS -Wno-subobject-linkage)
endif()

# Headers precompiled once for every library. GCC takes the one header for the
# libraries that also link Qt's GUI modules: their extra defines are not read
# by these headers.
set(KIVO_PCH_HEADERS
  <algorithm> <cstdint> <functional> <memory> <optional> <string> <vector>
  <QtCore/QByteArray> <QtCore/QHash> <QtCore/QList> <QtCore/QObject>
  <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
  <nlohmann/json.hpp> <qcoro/qcorotask.h>)

add_library(kivo_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(kivo_pch PUBLIC Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json)
target_compile_options(kivo_pch PRIVATE ${KIVO_WARNINGS})
target_precompile_headers(kivo_pch PRIVATE ${KIVO_PCH_HEADERS})

# kivo_library(<name> [SOURCES_DIRS d...] [DEPS t...])
# Sources are the .cpp/.h files of the calling folder (and SOURCES_DIRS).
function(kivo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES_DIRS;EXTRA_SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(d IN LISTS ARG_SOURCES_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
    list(APPEND srcs ${more})
  endforeach()
  list(APPEND srcs ${ARG_EXTRA_SOURCES})
  set(target kivo_${name})
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${KIVO_WARNINGS})
  target_link_libraries(${target} PUBLIC Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json ${ARG_DEPS})
  target_precompile_headers(${target} REUSE_FROM kivo_pch)
endfunction()

# lld links the test executables several times quicker than ld.bfd; without it
# the compiler's default linker does.
find_program(KIVO_LLD ld.lld)

# kivo_test(<area> [GUI|WIDGETS] [DEPS t...]): one executable of the .cpp files of
# the calling folder, each GoogleTest case registered with CTest under label
# <area>. WIDGETS runs it under a QApplication, for tests of widget dialogs.
function(kivo_test area)
  cmake_parse_arguments(ARG "GUI;WIDGETS" "" "DEPS;SOURCES_DIRS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(d IN LISTS ARG_SOURCES_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
    list(APPEND srcs ${more})
  endforeach()
  set(target kivo_tests_${area})
  add_executable(${target} ${srcs})
  target_compile_options(${target} PRIVATE ${KIVO_WARNINGS})
  if(ARG_WIDGETS)
    target_link_libraries(${target} PRIVATE kivo_test_main_widgets)
  elseif(ARG_GUI)
    target_link_libraries(${target} PRIVATE kivo_test_main_gui)
  else()
    target_link_libraries(${target} PRIVATE kivo_test_main)
  endif()
  target_link_libraries(${target} PRIVATE kivo_test_support ${ARG_DEPS})
  target_compile_definitions(${target} PRIVATE KIVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                               KIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_precompile_headers(${target} REUSE_FROM kivo_test_support)
  if(KIVO_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${area} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Every folder holding a CMakeLists.txt directly below `base` (sorted).
function(kivo_add_subdirs base)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${base}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

function(_kivo_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kivo_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Writes one line per compiled target: its name, its source folder and its
# sources, separated by tabs.
function(kivo_write_target_sources file)
  _kivo_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(content "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    string(APPEND content
      "${t}\t$<TARGET_PROPERTY:${t},SOURCE_DIR>\t$<JOIN:$<TARGET_PROPERTY:${t},SOURCES>,\t>\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()
