# The layer order of the program's targets, and the check that keeps it.
#
# Top to bottom: the program and its helper programs, the screens, the widget
# layer (widget kit, shared dialogs, item models), the shared services
# (appcore), the platform libraries. A target may link only targets of its
# own layer or below, and no set of targets may link each other in a circle.
# Test programs, benchmarks and the code linked only into them (everything
# defined under tests/ or bench/) may link anything; nothing else may link
# them.
#
# Every other target must be named in the table below: a new library fails
# the check until it is given its place.
#
# Used two ways:
#  - included from the top CMakeLists.txt after every target is defined: it
#    writes the link graph of the configured build (each target's
#    LINK_LIBRARIES, the list CMake links from) to <build>/layer-graph.txt and
#    registers the CTest test "layer_order" that checks it;
#  - run as a script: cmake -DGRAPH=<build>/layer-graph.txt -P check-layers.cmake
#    (or with -DSELFTEST=ON, which checks the checker on small made-up graphs).

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.16)
endif()

set(KAL_LAYER_NAMES "" platform appcore widgets screens program)
set(KAL_LAYER_5 kalderon kalderon-launcher shell kalderon-splash kalderon-cachecleaner cachecleaner_core
  kalderon-firmware-restore firmwarerestore_core kalderon-feedback-sender feedbacksender_core)
set(KAL_LAYER_4 sources review backup repair extras device_control)
set(KAL_LAYER_3 widgets dialogs itemmodels)
set(KAL_LAYER_2 appcore appcore_prefs)
set(KAL_LAYER_1
  plat_async plat_paths plat_plist plat_log plat_appinfo plat_framework plat_os plat_common
  plat_itemdata plat_photometa plat_notes plat_cloud
  plat_backupcrypto plat_device plat_backupreader plat_directscan
  plat_export plat_backuprestore kalderon_stacktrace)
# Folders whose targets are tests, benchmarks and their helpers.
set(KAL_FREE_FOLDERS tests bench)

# ---------------------------------------------------------------------------
# Writing the graph (configure time).

function(_kal_layer_collect dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _kal_layer_collect(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kal_write_layer_graph file)
  _kal_layer_collect(${CMAKE_SOURCE_DIR} all)
  set(linkable "")
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "UTILITY")
      list(APPEND linkable ${t})
    endif()
  endforeach()
  set(text "")
  foreach(t ${linkable})
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(libs ${t} LINK_LIBRARIES)
    endif()
    set(deps "")
    if(libs)
      foreach(lib ${libs})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(lib IN_LIST linkable AND NOT lib STREQUAL t)
          list(APPEND deps ${lib})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES deps)
    endif()
    string(REPLACE ";" "," deps "${deps}")
    string(APPEND text "${t}|${rel}|${deps}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# ---------------------------------------------------------------------------
# Checking a graph (script mode). Each line: target|folder|dep,dep,...
# Sets <errors> to one message per fault (empty when the graph keeps order).

function(kal_check_layer_graph _kal_graph_var _kal_errors_var)
  set(errs "")
  set(nodes "")
  foreach(line ${${_kal_graph_var}})
    if(line STREQUAL "")
      continue()
    endif()
    string(REPLACE "|" ";" f "${line}")
    list(GET f 0 name)
    list(LENGTH f n)
    set(folder "")
    set(deps "")
    if(n GREATER 1)
      list(GET f 1 folder)
    endif()
    if(n GREATER 2)
      list(GET f 2 deps)
      string(REPLACE "," ";" deps "${deps}")
    endif()
    set(rank "")
    foreach(r 1 2 3 4 5)
      if(name IN_LIST KAL_LAYER_${r})
        set(rank ${r})
      endif()
    endforeach()
    if(rank STREQUAL "")
      string(REGEX REPLACE "/.*" "" top "${folder}")
      if(top IN_LIST KAL_FREE_FOLDERS)
        set(rank free)
      else()
        list(APPEND errs "target ${name} (${folder}) has no layer: name it in the table of scripts/check-layers.cmake")
        set(rank unknown)
      endif()
    endif()
    list(APPEND nodes ${name})
    set(_rank_${name} ${rank})
    set(_deps_${name} ${deps})
  endforeach()

  # Arrows upward, and arrows into test-only code.
  set(ranked "")
  foreach(a ${nodes})
    if(NOT _rank_${a} MATCHES "^[1-5]$")
      continue()
    endif()
    list(APPEND ranked ${a})
    foreach(b ${_deps_${a}})
      if(NOT DEFINED _rank_${b})
        continue()
      endif()
      list(GET KAL_LAYER_NAMES ${_rank_${a}} la)
      if(_rank_${b} STREQUAL "free")
        list(APPEND errs "${a} (${la}) links ${b}, which is code for tests and benchmarks only")
      elseif(_rank_${b} MATCHES "^[1-5]$" AND _rank_${b} GREATER _rank_${a})
        list(GET KAL_LAYER_NAMES ${_rank_${b}} lb)
        list(APPEND errs "${a} (${la}) links ${b} (${lb}), a layer above it")
      endif()
    endforeach()
  endforeach()

  # Circles among the layered targets: take away, again and again, every
  # target that links no target still left; what stays lies on a circle or
  # leads into one.
  set(left ${ranked})
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    set(keep "")
    foreach(a ${left})
      set(blocked FALSE)
      foreach(b ${_deps_${a}})
        if(b IN_LIST left)
          set(blocked TRUE)
          break()
        endif()
      endforeach()
      if(blocked)
        list(APPEND keep ${a})
      else()
        set(changed TRUE)
      endif()
    endforeach()
    set(left ${keep})
  endwhile()
  if(left)
    # Walk from one remaining target along remaining links until a target
    # comes round again: that stretch is a circle.
    list(GET left 0 at)
    set(path ${at})
    while(TRUE)
      foreach(b ${_deps_${at}})
        if(b IN_LIST left)
          set(at ${b})
          break()
        endif()
      endforeach()
      if(at IN_LIST path)
        list(FIND path ${at} i)
        list(SUBLIST path ${i} -1 circle)
        list(APPEND circle ${at})
        string(REPLACE ";" " -> " circle "${circle}")
        list(APPEND errs "link cycle: ${circle}")
        break()
      endif()
      list(APPEND path ${at})
    endwhile()
  endif()
  set(${_kal_errors_var} ${errs} PARENT_SCOPE)
endfunction()

function(_kal_expect what graph pattern)
  set(lines ${graph})
  kal_check_layer_graph(lines errs)
  if(pattern STREQUAL "")
    if(errs)
      message(FATAL_ERROR "self-test '${what}': unexpected faults: ${errs}")
    endif()
  else()
    string(REPLACE ";" "\n" all "${errs}")
    if(NOT all MATCHES "${pattern}")
      message(FATAL_ERROR "self-test '${what}': expected a fault matching '${pattern}', got: '${all}'")
    endif()
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(SELFTEST)
    _kal_expect("downward links pass"
      "shell|shell|review,widgets;review|review|dialogs,appcore,plat_backupreader;dialogs|dialogs|widgets,appcore;widgets|widgets|plat_framework;appcore|platform/appcore|plat_os;plat_backupreader|platform/backupreader|plat_backupcrypto;plat_backupcrypto|platform/backupcrypto|;plat_os|platform/os|;plat_framework|platform/framework|;tst_x|tests/x|shell,plat_os"
      "")
    _kal_expect("a platform library linking a screen"
      "review|review|plat_device;plat_device|platform/device|review"
      "plat_device \\(platform\\) links review \\(screens\\), a layer above it")
    _kal_expect("appcore linking the widget kit"
      "appcore|platform/appcore|widgets;widgets|widgets|"
      "appcore \\(appcore\\) links widgets \\(widgets\\), a layer above it")
    _kal_expect("two platform libraries linking each other"
      "plat_log|platform/log|;plat_backupreader|platform/backupreader|plat_log,plat_device;plat_device|platform/device|plat_backupreader"
      "link cycle: plat_(backupreader -> plat_device -> plat_backupreader|device -> plat_backupreader -> plat_device)")
    _kal_expect("a circle of three screens"
      "sources|sources|review;review|review|backup;backup|backup|sources;extras|extras|"
      "link cycle: ")
    _kal_expect("a library nobody placed"
      "plat_new|platform/new|plat_log;plat_log|platform/log|"
      "target plat_new \\(platform/new\\) has no layer")
    _kal_expect("a library linking test-only code"
      "plat_os|platform/os|kal_test_env;kal_test_env|tests/support|plat_os"
      "plat_os \\(platform\\) links kal_test_env, which is code for tests")
    message(STATUS "layer check self-test passed")
    return()
  endif()
  if(NOT GRAPH OR NOT EXISTS "${GRAPH}")
    message(FATAL_ERROR "no link graph: pass -DGRAPH=<build>/layer-graph.txt (written when the build is configured)")
  endif()
  file(STRINGS "${GRAPH}" lines)
  kal_check_layer_graph(lines errs)
  if(errs)
    string(REPLACE ";" "\n  " text "${errs}")
    message(FATAL_ERROR "layer order broken:\n  ${text}")
  endif()
  list(LENGTH lines count)
  message(STATUS "layer order kept: ${count} targets checked")
  return()
endif()

# Configure time: write the graph and register the checks.
kal_write_layer_graph(${CMAKE_BINARY_DIR}/layer-graph.txt)
add_test(NAME layer_order
  COMMAND ${CMAKE_COMMAND} -DGRAPH=${CMAKE_BINARY_DIR}/layer-graph.txt -P ${CMAKE_CURRENT_LIST_FILE})
add_test(NAME layer_order_selftest COMMAND ${CMAKE_COMMAND} -DSELFTEST=ON -P ${CMAKE_CURRENT_LIST_FILE})
