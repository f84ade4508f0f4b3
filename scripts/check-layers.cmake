# The layer order of the program's targets, and the check that keeps it.
#
# Top to bottom: the program and its helper programs, the screens, the widget
# layer (widget kit, shared dialogs, item models), the shared services
# (appcore), the platform UI kit (window and dialog bases on Qt Widgets), and
# the platform core, which never uses Qt Widgets and is itself ordered from
# the leaf services up to the backup restore. A target may use only targets
# of its own layer or below; the two libraries of a layer marked "apart" may
# not use each other either; and no set of targets may link each other in a
# circle. Test programs, benchmarks and the code linked only into them
# (everything defined under tests/ or bench/) may use anything; nothing else
# may use them.
#
# "Use" is read wide, so that the order cannot be walked round:
#  - links: LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, with the target names
#    inside generator expressions ($<LINK_ONLY:x>, $<TARGET_NAME_IF_EXISTS:x>,
#    $<$<CONFIG:Debug>:x>, nested ones), and targets whose objects are among
#    the sources ($<TARGET_OBJECTS:x>);
#  - include folders: a target's own INCLUDE_DIRECTORIES and
#    INTERFACE_INCLUDE_DIRECTORIES, those its links publish and those given
#    as compiler options (-I...); a folder belongs to the target(s) defined
#    in it or in the nearest folder above it;
#  - includes: each quoted #include of a target's sources, resolved to the
#    header it names (beside the including file, else wherever in the tree a
#    header of that name lies; of several, the lowest owner counts);
#  - sources: a file compiled into a target from another target's folder
#    belongs to that other target, whatever the layers (link it instead);
#  - Qt Widgets in the platform core: a link to Qt5::Widgets, directly or
#    carried by a linked target, its include folder, or an #include <...> of one
#    of its headers.
#
# Every other target must be named in the table below: a new library fails
# the check until it is given its place.
#
# Used three ways:
#  - included from the top CMakeLists.txt after every target is defined: it
#    writes what each target uses to <build>/layer-graph.txt and registers
#    the CTest tests "layer_order" (checks that file) and
#    "layer_order_selftest";
#  - run as a script: cmake -DGRAPH=<build>/layer-graph.txt -P check-layers.cmake;
#  - run as a script with -DSELFTEST=ON: checks the checker, on small made-up
#    graphs and on two tiny projects it configures in a temporary folder, one
#    in order and one holding each of the tricks above.
#
# The graph file, one line per target:
#   target|folder|links|include folders|includes|sources|widgets
# links: target,target...; the next three: owner@where,... where owner may
# be several targets joined by "+" (the check takes the lowest of them);
# widgets: how the target reaches Qt Widgets, one phrase per way.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.16)
endif()

set(KAL_LAYER_NAMES ""
  core-base core-data core-sources core-jobs core-restore
  uikit appcore control widgets screens program)
set(KAL_LAYER_COUNT 11)
# Ranks 1..KAL_CORE_TOP are the platform core: no Qt Widgets there.
set(KAL_CORE_TOP 5)
# Ranks above the core that use no Qt Widgets themselves (no link to it, no
# include folder or header of it); what they link may still use widgets
# privately (appcore does, for the shared network access).
set(KAL_NO_WIDGET_RANKS 8)
# The leaf services: logging, work off the interface thread, the path rule,
# property lists, product values and settings, the operating system, photo
# metadata, the stack-trace module.
set(KAL_LAYER_1 plat_async plat_log plat_paths plat_plist plat_appinfo plat_os plat_photometa
  kalderon_stacktrace)
# Data every reader shares: the scan's rows, backup encryption, notes, the
# picture and text helpers.
set(KAL_LAYER_2 plat_itemdata plat_backupcrypto plat_notes plat_common)
# The two sources of data: the device and the iTunes-format backup reader.
set(KAL_LAYER_3 plat_device plat_backupreader)
# What is built on a source: the direct scan, export, the iCloud stand-in.
set(KAL_LAYER_4 plat_directscan plat_export plat_cloud)
# Restoring to a device and the local backup files.
set(KAL_LAYER_5 plat_backuprestore)
# The platform UI kit: dialog and window bases, message boxes, the program
# launcher (Qt Widgets, publicly).
set(KAL_LAYER_6 plat_framework)
set(KAL_LAYER_7 appcore appcore_prefs)
# What each job of the screens does, without its widgets: its states, its
# work and its decisions. No Qt Widgets of their own (see KAL_NO_WIDGET_RANKS).
set(KAL_LAYER_8 backup_control icloud_control repair_control review_control device_control)
set(KAL_LAYER_9 widgets dialogs itemmodels)
set(KAL_LAYER_10 sources review backup repair extras icloud)
set(KAL_LAYER_11 kalderon kalderon-launcher shell kalderon-splash kalderon-cachecleaner cachecleaner_core
  kalderon-firmware-restore firmwarerestore_core kalderon-feedback-sender feedbacksender_core)
# Layers whose libraries stand side by side and may not use each other: the
# device layer and the backup reader both sit on the data layer, and what
# needs both (the direct scan) sits above them.
set(KAL_LAYERS_APART 3)
# Folders whose targets are tests, benchmarks and their helpers.
set(KAL_FREE_FOLDERS tests bench)

# Known exceptions, "target@file" compiled into a target from another
# target's folder; none today. An entry nothing matches any more is reported,
# so it can be deleted.
set(KAL_LAYER_EXCEPTIONS)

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

# The words of a property value that may name a target: generator
# expressions are opened up ($<, >, : and , separate words; "::" of an
# imported name is kept).
function(_kal_words value out)
  string(REPLACE "::" "@@" value "${value}")
  string(REGEX REPLACE "[$<>:,]" ";" value "${value}")
  string(REPLACE "@@" "::" value "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# True when <path> lies in <dir> or below it.
function(_kal_inside path dir out)
  string(LENGTH "${dir}/" n)
  string(SUBSTRING "${path}/" 0 ${n} head)
  if(head STREQUAL "${dir}/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The targets defined in the nearest folder at or above <dir> that defines
# any (empty outside the source tree, in the build folder or above every
# target folder). Reads _kal_dirt_<folder> of the caller.
function(_kal_folder_owners dir out)
  set(res "")
  _kal_inside("${dir}" "${CMAKE_BINARY_DIR}" in_build)
  _kal_inside("${dir}" "${CMAKE_SOURCE_DIR}" in_tree)
  if(in_tree AND NOT in_build)
    set(d "${dir}")
    while(NOT d STREQUAL CMAKE_SOURCE_DIR)
      if(DEFINED "_kal_dirt_${d}")
        set(res ${_kal_dirt_${d}})
        break()
      endif()
      get_filename_component(up "${d}" DIRECTORY)
      if(up STREQUAL d)
        break()
      endif()
      set(d "${up}")
    endwhile()
  endif()
  set(${out} ${res} PARENT_SCOPE)
endfunction()

# The targets a file belongs to: those of its folder, narrowed to the ones
# that list it among their sources when a folder holds several targets.
function(_kal_file_owners file out)
  get_filename_component(dir "${file}" DIRECTORY)
  _kal_folder_owners("${dir}" owners)
  list(LENGTH owners n)
  if(n GREATER 1 AND DEFINED "_kal_srcof_${file}")
    set(narrow "")
    foreach(o ${owners})
      if(o IN_LIST "_kal_srcof_${file}")
        list(APPEND narrow ${o})
      endif()
    endforeach()
    if(narrow)
      set(owners ${narrow})
    endif()
  endif()
  set(${out} ${owners} PARENT_SCOPE)
endfunction()

# True when <target> carries Qt5::Widgets to what links it (its
# INTERFACE_LINK_LIBRARIES, followed through every target named there).
function(_kal_carries_widgets target out)
  get_property(known GLOBAL PROPERTY "_KAL_CW_${target}" SET)
  if(known)
    get_property(v GLOBAL PROPERTY "_KAL_CW_${target}")
    set(${out} ${v} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "_KAL_CW_${target}" FALSE)
  set(v FALSE)
  if(target STREQUAL "Qt5::Widgets")
    set(v TRUE)
  else()
    get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
    if(libs)
      _kal_words("${libs}" words)
      foreach(w ${words})
        if(w STREQUAL "Qt5::Widgets")
          set(v TRUE)
          break()
        endif()
        if(TARGET "${w}" AND NOT w STREQUAL target)
          _kal_carries_widgets(${w} sub)
          if(sub)
            set(v TRUE)
            break()
          endif()
        endif()
      endforeach()
    endif()
  endif()
  set_property(GLOBAL PROPERTY "_KAL_CW_${target}" ${v})
  set(${out} ${v} PARENT_SCOPE)
endfunction()

function(kal_write_layer_graph file)
  _kal_layer_collect(${CMAKE_SOURCE_DIR} all)
  set(linkable "")
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "UTILITY")
      list(APPEND linkable ${t})
      get_target_property(dir ${t} SOURCE_DIR)
      list(APPEND "_kal_dirt_${dir}" ${t})
    endif()
  endforeach()

  # Which targets list each source file (to tell apart targets that share a
  # folder).
  foreach(t ${linkable})
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(srcs ${t} SOURCES)
    set(abs_srcs "")
    set(_kal_srcgen_${t} "")
    if(srcs)
      foreach(s ${srcs})
        if(s MATCHES "\\$<")
          # $<TARGET_OBJECTS:x> and the like: the target named is used.
          list(APPEND _kal_srcgen_${t} "${s}")
          continue()
        endif()
        get_filename_component(a "${s}" ABSOLUTE BASE_DIR "${dir}")
        list(APPEND "_kal_srcof_${a}" ${t})
        list(APPEND abs_srcs "${a}")
      endforeach()
    endif()
    set(_kal_abs_${t} ${abs_srcs})
  endforeach()

  # Every header of the tree by its file name (build folders left out).
  file(GLOB tops LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/*")
  foreach(top ${tops})
    if(NOT IS_DIRECTORY "${top}" OR EXISTS "${top}/CMakeCache.txt" OR top STREQUAL CMAKE_BINARY_DIR)
      continue()
    endif()
    file(GLOB_RECURSE hdrs "${top}/*.h" "${top}/*.hpp")
    foreach(h ${hdrs})
      get_filename_component(b "${h}" NAME)
      list(APPEND "_kal_hdr_${b}" "${h}")
    endforeach()
  endforeach()

  # Qt Widgets: its own include folders and header names.
  set(qw_dirs "")
  if(TARGET Qt5::Widgets)
    get_target_property(wd Qt5::Widgets INTERFACE_INCLUDE_DIRECTORIES)
    set(below "")
    foreach(q Qt5::Gui Qt5::Core)
      if(TARGET ${q})
        get_target_property(gd ${q} INTERFACE_INCLUDE_DIRECTORIES)
        if(gd)
          list(APPEND below ${gd})
        endif()
      endif()
    endforeach()
    if(wd)
      foreach(d ${wd})
        string(REGEX REPLACE "/+$" "" d "${d}")
        set(dup FALSE)
        foreach(g ${below})
          string(REGEX REPLACE "/+$" "" g "${g}")
          if(g STREQUAL d)
            set(dup TRUE)
          endif()
        endforeach()
        if(NOT dup)
          list(APPEND qw_dirs "${d}")
          get_filename_component(dn "${d}" NAME)
          file(GLOB names RELATIVE "${d}" "${d}/*")
          foreach(n ${names})
            set("_kal_qw_${n}" TRUE)
            set("_kal_qw_${dn}/${n}" TRUE)
          endforeach()
          set("_kal_qw_${dn}" TRUE)
        endif()
      endforeach()
    endif()
  endif()

  set(text "")
  foreach(t ${linkable})
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    get_target_property(type ${t} TYPE)
    string(REGEX REPLACE "/.*" "" top "${rel}")
    set(free FALSE)
    if(top IN_LIST KAL_FREE_FOLDERS)
      set(free TRUE)
    endif()

    # Links, both lists, generator expressions opened.
    set(values "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(v ${t} LINK_LIBRARIES)
      if(v)
        list(APPEND values ${v})
      endif()
    endif()
    get_target_property(v ${t} INTERFACE_LINK_LIBRARIES)
    if(v)
      list(APPEND values ${v})
    endif()
    list(APPEND values ${_kal_srcgen_${t}})
    _kal_words("${values}" words)
    set(deps "")
    set(widgets "")
    set(linked_targets "")
    foreach(w ${words})
      if(w STREQUAL "Qt5::Widgets")
        list(APPEND widgets "links Qt5::Widgets")
      elseif(TARGET "${w}" AND NOT w STREQUAL t)
        list(APPEND linked_targets ${w})
        if(w IN_LIST linkable)
          list(APPEND deps ${w})
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES deps)
    list(REMOVE_DUPLICATES linked_targets)

    set(incdirs "")
    set(includes "")
    set(foreign "")
    if(NOT free)
      foreach(u ${linked_targets})
        _kal_carries_widgets(${u} cw)
        if(cw)
          list(APPEND widgets "links ${u} (which carries Qt5::Widgets)")
        endif()
      endforeach()

      # Include folders: its own and those its links publish.
      set(dirs "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(v ${t} INCLUDE_DIRECTORIES)
        if(v)
          list(APPEND dirs ${v})
        endif()
      endif()
      foreach(u ${t} ${linked_targets})
        get_target_property(v ${u} INTERFACE_INCLUDE_DIRECTORIES)
        if(v)
          list(APPEND dirs ${v})
        endif()
      endforeach()
      # Folders given as compiler options (-I, -isystem, -iquote, -idirafter).
      set(opts "")
      foreach(prop COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS)
        get_target_property(v ${t} ${prop})
        if(v)
          list(APPEND opts ${v})
        endif()
      endforeach()
      set(next_is_dir FALSE)
      foreach(o ${opts})
        if(next_is_dir)
          list(APPEND dirs "${o}")
          set(next_is_dir FALSE)
        elseif(o MATCHES "^(-I|-isystem|-iquote|-idirafter)(.*)$")
          if(CMAKE_MATCH_2 STREQUAL "")
            set(next_is_dir TRUE)
          else()
            list(APPEND dirs "${CMAKE_MATCH_2}")
          endif()
        endif()
      endforeach()
      _kal_words("${dirs}" dirs)
      list(REMOVE_DUPLICATES dirs)
      set(seen_owner "")
      foreach(d ${dirs})
        if(NOT IS_ABSOLUTE "${d}")
          continue()
        endif()
        string(REGEX REPLACE "/+$" "" d "${d}")
        if(d IN_LIST qw_dirs)
          list(APPEND widgets "gets the include folder ${d}")
          continue()
        endif()
        get_filename_component(d "${d}" ABSOLUTE)
        _kal_folder_owners("${d}" owners)
        if(NOT owners OR t IN_LIST owners)
          continue()
        endif()
        string(REPLACE ";" "+" og "${owners}")
        if(og IN_LIST seen_owner)
          continue()
        endif()
        list(APPEND seen_owner "${og}")
        file(RELATIVE_PATH rd ${CMAKE_SOURCE_DIR} "${d}")
        if(rd STREQUAL "")
          set(rd ".")
        endif()
        list(APPEND incdirs "${og}@${rd}")
      endforeach()

      # Its sources: from another target's folder, and what they include.
      set(seen_owner "")
      set(seen_qw FALSE)
      foreach(a ${_kal_abs_${t}})
        _kal_inside("${a}" "${CMAKE_BINARY_DIR}" in_build)
        _kal_inside("${a}" "${CMAKE_SOURCE_DIR}" in_tree)
        if(in_build OR NOT in_tree OR NOT EXISTS "${a}")
          continue()
        endif()
        file(RELATIVE_PATH ra ${CMAKE_SOURCE_DIR} "${a}")
        get_filename_component(adir "${a}" DIRECTORY)
        _kal_folder_owners("${adir}" owners)
        if(owners AND NOT t IN_LIST owners)
          string(REPLACE ";" "+" og "${owners}")
          list(APPEND foreign "${og}@${ra}")
        endif()
        if(NOT a MATCHES "\\.(h|hh|hpp|c|cc|cpp|cxx)$")
          continue()
        endif()
        file(STRINGS "${a}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(l ${lines})
          if(l MATCHES "include[ \t]*<([^>]+)>")
            if(NOT seen_qw AND DEFINED "_kal_qw_${CMAKE_MATCH_1}")
              list(APPEND widgets "includes <${CMAKE_MATCH_1}> in ${ra}")
              set(seen_qw TRUE)
            endif()
            continue()
          endif()
          if(NOT l MATCHES "include[ \t]*\"([^\"]+)\"")
            continue()
          endif()
          set(h "${CMAKE_MATCH_1}")
          set(cands "")
          if(EXISTS "${adir}/${h}" AND NOT IS_DIRECTORY "${adir}/${h}")
            get_filename_component(c "${adir}/${h}" ABSOLUTE)
            set(cands "${c}")
          else()
            get_filename_component(b "${h}" NAME)
            foreach(c ${_kal_hdr_${b}})
              string(LENGTH "${c}" lc)
              string(LENGTH "/${h}" lh)
              if(lc GREATER lh)
                math(EXPR at "${lc} - ${lh}")
                string(SUBSTRING "${c}" ${at} -1 tail)
                if(tail STREQUAL "/${h}")
                  list(APPEND cands "${c}")
                endif()
              endif()
            endforeach()
          endif()
          set(owners "")
          foreach(c ${cands})
            _kal_file_owners("${c}" o)
            list(APPEND owners ${o})
          endforeach()
          if(NOT owners OR t IN_LIST owners)
            continue()
          endif()
          list(REMOVE_DUPLICATES owners)
          string(REPLACE ";" "+" og "${owners}")
          if(og IN_LIST seen_owner)
            continue()
          endif()
          list(APPEND seen_owner "${og}")
          list(APPEND includes "${og}@${ra}#${h}")
        endforeach()
      endforeach()
    endif()
    list(REMOVE_DUPLICATES widgets)
    foreach(f deps incdirs includes foreign widgets)
      string(REPLACE ";" "," ${f} "${${f}}")
    endforeach()
    string(APPEND text "${t}|${rel}|${deps}|${incdirs}|${includes}|${foreign}|${widgets}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# ---------------------------------------------------------------------------
# Checking a graph (script mode). Sets <errors> to one message per fault
# (empty when the graph keeps order) and KAL_LAYER_STALE to the exceptions
# nothing matched.

# Judges one use of <a> (rank <ra>) of what <owners> (targets joined by "+")
# hold: appends a message to <errs> of the caller when it goes upward, across
# an apart layer, or into test-only code. <verb> reads "<a> (<layer>) <verb>
# <owner> ...".
macro(_kal_judge a ra ownerstr verb)
  string(REPLACE "+" ";" _j_owners "${ownerstr}")
  set(_j_low "")
  set(_j_lowname "")
  set(_j_free "")
  foreach(_j_o ${_j_owners})
    if(NOT DEFINED _rank_${_j_o})
      continue()
    endif()
    if(_rank_${_j_o} STREQUAL "free")
      set(_j_free ${_j_o})
    elseif(_rank_${_j_o} MATCHES "^[0-9]+$")
      if(_j_low STREQUAL "" OR _rank_${_j_o} LESS _j_low)
        set(_j_low ${_rank_${_j_o}})
        set(_j_lowname ${_j_o})
      endif()
    endif()
  endforeach()
  list(GET KAL_LAYER_NAMES ${ra} _j_la)
  if(_j_low STREQUAL "")
    if(NOT _j_free STREQUAL "")
      list(APPEND errs "${a} (${_j_la}) ${verb} ${_j_free}, which is code for tests and benchmarks only")
    endif()
  elseif(_j_low GREATER ${ra})
    list(GET KAL_LAYER_NAMES ${_j_low} _j_lb)
    list(APPEND errs "${a} (${_j_la}) ${verb} ${_j_lowname} (${_j_lb}), a layer above it")
  elseif(_j_low EQUAL ${ra} AND "${ra}" IN_LIST KAL_LAYERS_APART AND NOT "${a}" IN_LIST _j_owners)
    list(APPEND errs "${a} (${_j_la}) ${verb} ${_j_lowname}, which its layer keeps apart from it")
  endif()
endmacro()

function(kal_check_layer_graph _kal_graph_var _kal_errors_var)
  set(errs "")
  set(nodes "")
  set(used_exceptions "")
  foreach(line ${${_kal_graph_var}})
    if(line STREQUAL "")
      continue()
    endif()
    string(REPLACE "|" ";" f "${line}")
    list(GET f 0 name)
    list(LENGTH f n)
    set(folder "")
    foreach(k deps incdirs includes foreign widgets)
      set(${k} "")
    endforeach()
    if(n GREATER 1)
      list(GET f 1 folder)
    endif()
    set(i 2)
    foreach(k deps incdirs includes foreign widgets)
      if(n GREATER i)
        list(GET f ${i} v)
        string(REPLACE "," ";" ${k} "${v}")
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
    set(rank "")
    foreach(r RANGE 1 ${KAL_LAYER_COUNT})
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
    foreach(k rank deps incdirs includes foreign widgets)
      set(_${k}_${name} ${${k}})
    endforeach()
  endforeach()

  set(ranked "")
  foreach(a ${nodes})
    if(NOT _rank_${a} MATCHES "^[0-9]+$")
      continue()
    endif()
    set(ra ${_rank_${a}})
    list(APPEND ranked ${a})
    list(GET KAL_LAYER_NAMES ${ra} la)
    foreach(b ${_deps_${a}})
      _kal_judge(${a} ${ra} "${b}" "links")
    endforeach()
    foreach(e ${_incdirs_${a}})
      string(REGEX MATCH "^[^@]*" owners "${e}")
      string(REGEX REPLACE "^[^@]*@" "" where "${e}")
      _kal_judge(${a} ${ra} "${owners}" "gets the include folder ${where} of")
    endforeach()
    foreach(e ${_includes_${a}})
      string(REGEX MATCH "^[^@]*" owners "${e}")
      string(REGEX REPLACE "^[^@]*@" "" where "${e}")
      string(REGEX REPLACE "#.*" "" file "${where}")
      string(REGEX REPLACE "^[^#]*#" "" header "${where}")
      _kal_judge(${a} ${ra} "${owners}" "includes \"${header}\" in ${file}, a header of")
    endforeach()
    foreach(e ${_foreign_${a}})
      string(REGEX MATCH "^[^@]*" owners "${e}")
      string(REGEX REPLACE "^[^@]*@" "" where "${e}")
      if("${a}@${where}" IN_LIST KAL_LAYER_EXCEPTIONS)
        list(APPEND used_exceptions "${a}@${where}")
        continue()
      endif()
      string(REPLACE "+" " or " owners "${owners}")
      list(APPEND errs "${a} (${la}) compiles ${where}, a file of ${owners} (a file belongs to the target of its folder: link that target instead)")
    endforeach()
    if(ra LESS_EQUAL KAL_CORE_TOP)
      foreach(how ${_widgets_${a}})
        list(APPEND errs "${a} (${la}) is in the platform core, which uses no Qt Widgets, but ${how}")
      endforeach()
    elseif("${ra}" IN_LIST KAL_NO_WIDGET_RANKS)
      foreach(how ${_widgets_${a}})
        if(NOT how MATCHES "which carries Qt5::Widgets")
          list(APPEND errs "${a} (${la}) uses no Qt Widgets of its own, but ${how}")
        endif()
      endforeach()
    endif()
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
  set(stale "")
  foreach(x ${KAL_LAYER_EXCEPTIONS})
    if(NOT x IN_LIST used_exceptions)
      list(APPEND stale ${x})
    endif()
  endforeach()
  set(KAL_LAYER_STALE ${stale} PARENT_SCOPE)
  set(${_kal_errors_var} ${errs} PARENT_SCOPE)
endfunction()

function(_kal_expect what graph pattern)
  set(lines ${graph})
  kal_check_layer_graph(lines errs)
  set(KAL_LAYER_STALE ${KAL_LAYER_STALE} PARENT_SCOPE)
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

# ---------------------------------------------------------------------------
# The self-test's tiny projects: each configures a few targets with the real
# names of the table, writes its graph with kal_write_layer_graph and is
# checked like the tree. Stand-ins for the Qt targets keep it quick.

function(_kal_write_files root)
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET args ${i} name)
    list(GET args ${j} body)
    string(REPLACE "'" "\"" body "${body}")
    string(REPLACE "%" ";" body "${body}")
    file(WRITE "${root}/${name}" "${body}\n")
  endforeach()
endfunction()

# Configures the project in <root>/src and reads its graph into <out>.
function(_kal_configure_sample root body out)
  file(WRITE "${root}/qt/QtWidgets/QMessageBox" "")
  file(MAKE_DIRECTORY "${root}/qt/QtGui")
  string(REPLACE "%" ";" body "${body}")
  file(WRITE "${root}/src/CMakeLists.txt"
"cmake_minimum_required(VERSION 3.16)
project(layersample LANGUAGES CXX)
foreach(q Core Gui Widgets)
  add_library(Qt5::\${q} INTERFACE IMPORTED)
endforeach()
set_target_properties(Qt5::Core PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root}/qt)
set_target_properties(Qt5::Gui PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${root}/qt;${root}/qt/QtGui\" INTERFACE_LINK_LIBRARIES Qt5::Core)
set_target_properties(Qt5::Widgets PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${root}/qt;${root}/qt/QtWidgets\" INTERFACE_LINK_LIBRARIES Qt5::Gui)
${body}
set(KAL_LAYER_GRAPH_ONLY ON)
include(${KAL_LAYER_SCRIPT})
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${root}/src" -B "${root}/build"
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${root}/build/layer-graph.txt")
    message(FATAL_ERROR "self-test: the sample project in ${root} did not configure:\n${o}\n${e}")
  endif()
  file(STRINGS "${root}/build/layer-graph.txt" lines)
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

function(_kal_selftest_projects)
  string(RANDOM LENGTH 8 tag)
  set(base "${KAL_SELFTEST_DIR}/kal-layer-selftest-${tag}")
  file(REMOVE_RECURSE "${base}")

  # In order: downward links of every kind, a screen reaching the platform's
  # headers, the UI kit publishing Qt Widgets to the widget layer.
  set(ok "${base}/ok")
  _kal_write_files("${ok}/src"
    platform/log/Log.h "#pragma once"
    platform/log/Log.cpp "#include 'Log.h'"
    platform/log/CMakeLists.txt "add_library(plat_log STATIC Log.h Log.cpp)
target_include_directories(plat_log PUBLIC \${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(plat_log PUBLIC Qt5::Core)"
    platform/device/CDevice.cpp "#include 'Log.h'"
    platform/device/CMakeLists.txt "add_library(plat_device STATIC CDevice.cpp)
target_link_libraries(plat_device PUBLIC $<BUILD_INTERFACE:plat_log> INTERFACE $<TARGET_NAME_IF_EXISTS:plat_log>)"
    platform/appinfo/JxSettings.h "#pragma once"
    platform/appinfo/JxSettings.cpp "#include 'JxSettings.h'"
    platform/appinfo/CMakeLists.txt "add_library(plat_appinfo STATIC JxSettings.h JxSettings.cpp)
target_include_directories(plat_appinfo PUBLIC \${CMAKE_CURRENT_SOURCE_DIR})"
    platform/framework/JxMessageBox.cpp "#include <QMessageBox>"
    platform/framework/CMakeLists.txt "add_library(plat_framework STATIC JxMessageBox.cpp)
target_link_libraries(plat_framework PUBLIC plat_appinfo Qt5::Widgets)"
    platform/common/CCommonUtils.cpp "#include 'JxSettings.h'"
    platform/common/CMakeLists.txt "add_library(plat_common STATIC CCommonUtils.cpp)
target_link_libraries(plat_common PRIVATE plat_appinfo Qt5::Gui)"
    widgets/Widgets.cpp "#include <QMessageBox>\n#include 'Log.h'"
    widgets/CMakeLists.txt "add_library(widgets STATIC Widgets.cpp)
target_link_libraries(widgets PUBLIC plat_framework $<$<CONFIG:Debug>:plat_log>)"
    review/page/Review.cpp "#include 'Log.h'\n#include '../../platform/log/Log.h'"
    review/CMakeLists.txt "add_library(review STATIC page/Review.cpp)
target_include_directories(review PRIVATE \${PROJECT_SOURCE_DIR}/platform/log \${CMAKE_CURRENT_SOURCE_DIR}/page)
target_link_libraries(review PUBLIC widgets plat_device)")
  _kal_configure_sample("${ok}" "foreach(d platform/log platform/device platform/appinfo platform/framework platform/common widgets review)
  add_subdirectory(\${d})
endforeach()" lines)
  kal_check_layer_graph(lines errs)
  if(errs)
    string(REPLACE ";" "\n  " errs "${errs}")
    message(FATAL_ERROR "self-test 'a sample in order': unexpected faults:\n  ${errs}")
  endif()

  # One trick per platform target, each of which must be found.
  set(bad "${base}/bad")
  _kal_write_files("${bad}/src"
    review/frmRecoverReview.h "#pragma once"
    review/Review.cpp "#include 'frmRecoverReview.h'"
    review/CMakeLists.txt "add_library(review STATIC frmRecoverReview.h Review.cpp)
target_include_directories(review PUBLIC \${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(review PUBLIC plat_directscan)"
    platform/framework/JxMessageBox.cpp "// nothing"
    platform/framework/CMakeLists.txt "add_library(plat_framework STATIC JxMessageBox.cpp)
target_link_libraries(plat_framework PUBLIC Qt5::Widgets)"
    platform/log/Log.cpp "#include 'frmRecoverReview.h'"
    platform/log/CMakeLists.txt "add_library(plat_log STATIC Log.cpp)
target_include_directories(plat_log PRIVATE \${PROJECT_SOURCE_DIR}/review)"
    platform/paths/ConfinedPath.cpp "#include '../../review/frmRecoverReview.h'"
    platform/paths/CMakeLists.txt "add_library(plat_paths STATIC ConfinedPath.cpp)"
    platform/plist/PlistText.cpp "// nothing"
    platform/plist/CMakeLists.txt "add_library(plat_plist STATIC PlistText.cpp)
target_link_libraries(plat_plist INTERFACE review)"
    platform/directscan/CiPhoneBackup.cpp "// nothing"
    platform/directscan/CMakeLists.txt "add_library(plat_directscan STATIC CiPhoneBackup.cpp)
target_link_libraries(plat_directscan PRIVATE plat_device)"
    platform/device/CDevice.cpp "// nothing"
    platform/device/CMakeLists.txt "add_library(plat_device STATIC CDevice.cpp)
target_link_libraries(plat_device PRIVATE $<$<BOOL:1>:$<TARGET_NAME_IF_EXISTS:review>>)"
    platform/os/OsPaths.cpp "// nothing"
    platform/os/CMakeLists.txt "add_library(plat_os STATIC OsPaths.cpp ../../review/Review.cpp)"
    platform/common/CCommonUtils.cpp "// nothing"
    platform/common/CMakeLists.txt "add_library(plat_common STATIC CCommonUtils.cpp)
target_link_libraries(plat_common PRIVATE Qt5::Widgets)"
    platform/itemdata/VqData.cpp "// nothing"
    platform/itemdata/CMakeLists.txt "add_library(plat_itemdata STATIC VqData.cpp)
target_link_libraries(plat_itemdata PUBLIC plat_framework)"
    platform/notes/IosNote.cpp "// nothing"
    platform/notes/CMakeLists.txt "add_library(plat_notes STATIC IosNote.cpp)
target_include_directories(plat_notes PRIVATE ${bad}/qt/QtWidgets)"
    platform/async/AsyncTask.cpp "#include <QMessageBox>"
    platform/async/CMakeLists.txt "add_library(plat_async STATIC AsyncTask.cpp)"
    extras/Extras.cpp "// nothing"
    extras/CMakeLists.txt "add_library(extras OBJECT Extras.cpp)"
    platform/photometa/PhotoExif.cpp "// nothing"
    platform/photometa/CMakeLists.txt "add_library(plat_photometa STATIC PhotoExif.cpp $<TARGET_OBJECTS:extras>)"
    platform/backupcrypto/BackupCrypto.cpp "// nothing"
    platform/backupcrypto/CMakeLists.txt "add_library(plat_backupcrypto STATIC BackupCrypto.cpp)
target_compile_options(plat_backupcrypto PRIVATE -I\${PROJECT_SOURCE_DIR}/extras -isystem \${PROJECT_SOURCE_DIR}/review)")
  _kal_configure_sample("${bad}" "foreach(d review platform/framework platform/log platform/paths platform/plist platform/directscan platform/device platform/os platform/common platform/itemdata platform/notes platform/async extras platform/photometa platform/backupcrypto)
  add_subdirectory(\${d})
endforeach()" lines)
  kal_check_layer_graph(lines errs)
  string(REPLACE ";" "\n" all "${errs}")
  foreach(case
      "the include folder of a screen|plat_log \\(core-base\\) gets the include folder review of review \\(screens\\)"
      "a screen's header named by its own folder|plat_log \\(core-base\\) includes .frmRecoverReview.h. in platform/log/Log.cpp, a header of review \\(screens\\)"
      "a screen's header named by a relative path|plat_paths \\(core-base\\) includes .\\.\\./\\.\\./review/frmRecoverReview\\.h. in platform/paths/ConfinedPath.cpp, a header of review"
      "an INTERFACE link|plat_plist \\(core-base\\) links review \\(screens\\), a layer above it"
      "a link in nested generator expressions|plat_device \\(core-sources\\) links review \\(screens\\), a layer above it"
      "the circle that link closes|link cycle: [^\n]*plat_device[^\n]*review|link cycle: [^\n]*review[^\n]*plat_device"
      "a screen's source compiled into a platform library|plat_os \\(core-base\\) compiles review/Review.cpp, a file of review"
      "Qt Widgets linked by the core|plat_common \\(core-data\\) is in the platform core, which uses no Qt Widgets, but links Qt5::Widgets"
      "Qt Widgets carried by a link|plat_itemdata \\(core-data\\) is in the platform core, which uses no Qt Widgets, but links plat_framework \\(which carries Qt5::Widgets\\)"
      "the include folder of Qt Widgets|plat_notes \\(core-data\\) is in the platform core, which uses no Qt Widgets, but gets the include folder [^\n]*/QtWidgets"
      "a Qt Widgets header|plat_async \\(core-base\\) is in the platform core, which uses no Qt Widgets, but includes <QMessageBox>"
      "a screen's objects among the sources|plat_photometa \\(core-base\\) links extras \\(screens\\), a layer above it"
      "an include folder given as -I|plat_backupcrypto \\(core-data\\) gets the include folder extras of extras \\(screens\\)"
      "an include folder given as -isystem|plat_backupcrypto \\(core-data\\) gets the include folder review of review \\(screens\\)")
    string(REGEX MATCH "^[^|]*" what "${case}")
    string(REGEX REPLACE "^[^|]*\\|" "" pattern "${case}")
    if(NOT all MATCHES "${pattern}")
      message(FATAL_ERROR "self-test '${what}': expected a fault matching '${pattern}', got:\n${all}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${base}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(SELFTEST)
    _kal_expect("downward links pass"
      "shell|shell|review,widgets;review|review|dialogs,appcore,plat_backupreader;dialogs|dialogs|widgets,appcore;widgets|widgets|plat_framework;appcore|platform/appcore|plat_os,plat_framework;plat_backupreader|platform/backupreader|plat_backupcrypto;plat_backupcrypto|platform/backupcrypto|;plat_os|platform/os|;plat_framework|platform/framework|plat_os;tst_x|tests/x|shell,plat_os"
      "")
    _kal_expect("a platform library linking a screen"
      "review|review|plat_device;plat_device|platform/device|review"
      "plat_device \\(core-sources\\) links review \\(screens\\), a layer above it")
    _kal_expect("appcore linking the widget kit"
      "appcore|platform/appcore|widgets;widgets|widgets|"
      "appcore \\(appcore\\) links widgets \\(widgets\\), a layer above it")
    _kal_expect("the platform core linking the UI kit"
      "plat_common|platform/common|plat_framework;plat_framework|platform/framework|"
      "plat_common \\(core-data\\) links plat_framework \\(uikit\\), a layer above it")
    _kal_expect("the device layer linking the backup reader"
      "plat_device|platform/device|plat_backupreader;plat_backupreader|platform/backupreader|"
      "plat_device \\(core-sources\\) links plat_backupreader, which its layer keeps apart from it")
    _kal_expect("the device layer reaching the reader's include folder"
      "plat_device|platform/device||plat_backupreader@platform/backupreader;plat_backupreader|platform/backupreader|"
      "plat_device \\(core-sources\\) gets the include folder platform/backupreader of plat_backupreader, which its layer keeps apart")
    _kal_expect("two platform libraries linking each other"
      "plat_log|platform/log|;plat_notes|platform/notes|plat_log,plat_itemdata;plat_itemdata|platform/itemdata|plat_notes"
      "link cycle: plat_(notes -> plat_itemdata -> plat_notes|itemdata -> plat_notes -> plat_itemdata)")
    _kal_expect("a circle of three screens"
      "sources|sources|review;review|review|backup;backup|backup|sources;extras|extras|"
      "link cycle: ")
    _kal_expect("a library nobody placed"
      "plat_new|platform/new|plat_log;plat_log|platform/log|"
      "target plat_new \\(platform/new\\) has no layer")
    _kal_expect("a library linking test-only code"
      "plat_os|platform/os|kal_test_env;kal_test_env|tests/support|plat_os"
      "plat_os \\(core-base\\) links kal_test_env, which is code for tests")
    _kal_expect("a library including a test's header"
      "plat_os|platform/os|||kal_test_env@platform/os/OsPaths.cpp#TestEnv.h;kal_test_env|tests/support|"
      "plat_os \\(core-base\\) includes .TestEnv.h. in platform/os/OsPaths.cpp, a header of kal_test_env, which is code for tests")
    # Made up: a folder that defines two targets of different layers.
    _kal_expect("a folder of two targets counts as the lower one"
      "plat_common|platform/common||plat_appinfo+plat_framework@platform/framework|plat_appinfo+plat_framework@platform/common/C.cpp#JxSettings.h;plat_appinfo|platform/framework|;plat_framework|platform/framework|"
      "")
    _kal_expect("a screen compiling a file of another screen's folder"
      "backup|backup||||review@review/x/Y.cpp;review|review|"
      "backup \\(screens\\) compiles review/x/Y.cpp, a file of review")
    _kal_expect("the UI kit and above may use Qt Widgets"
      "plat_framework|platform/framework|||||links Qt5::Widgets;widgets|widgets|plat_framework||||links plat_framework (which carries Qt5::Widgets)"
      "")
    _kal_expect("a controller linking Qt Widgets"
      "backup_control|backup/control|||||links Qt5::Widgets"
      "backup_control \\(control\\) uses no Qt Widgets of its own, but links Qt5::Widgets")
    _kal_expect("a controller including a Qt Widgets header"
      "repair_control|repair/control|||||includes <QMessageBox> in repair/control/RepairSteps.cpp"
      "repair_control \\(control\\) uses no Qt Widgets of its own, but includes <QMessageBox>")
    _kal_expect("a controller on a library that uses widgets privately"
      "backup_control|backup/control|appcore||||links appcore (which carries Qt5::Widgets);appcore|platform/appcore|plat_framework||||;plat_framework|platform/framework|||||links Qt5::Widgets"
      "")
    _kal_expect("a controller using a screen"
      "icloud_control|sources/icloud/control|icloud;icloud|sources/icloud|icloud_control"
      "icloud_control \\(control\\) links icloud \\(screens\\), a layer above it")
    # A known exception passes while it holds and is reported once it is gone.
    set(KAL_LAYER_EXCEPTIONS_SAVED ${KAL_LAYER_EXCEPTIONS})
    set(KAL_LAYER_EXCEPTIONS "backup@review/x/Y.cpp" "backup@review/x/Gone.cpp")
    _kal_expect("a listed exception"
      "backup|backup||||review@review/x/Y.cpp;review|review|"
      "")
    if(NOT KAL_LAYER_STALE STREQUAL "backup@review/x/Gone.cpp")
      message(FATAL_ERROR "self-test 'an exception nothing matches': got '${KAL_LAYER_STALE}'")
    endif()
    set(KAL_LAYER_EXCEPTIONS ${KAL_LAYER_EXCEPTIONS_SAVED})

    set(KAL_LAYER_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
    if(NOT KAL_SELFTEST_DIR)
      if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
        set(KAL_SELFTEST_DIR "$ENV{TMPDIR}")
      else()
        set(KAL_SELFTEST_DIR /tmp)
      endif()
    endif()
    _kal_selftest_projects()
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
  foreach(x ${KAL_LAYER_STALE})
    message(WARNING "the exception ${x} of scripts/check-layers.cmake is no longer needed: delete it from KAL_LAYER_EXCEPTIONS")
  endforeach()
  list(LENGTH lines count)
  message(STATUS "layer order kept: ${count} targets checked")
  return()
endif()

# Configure time: write the graph and register the checks.
kal_write_layer_graph(${CMAKE_BINARY_DIR}/layer-graph.txt)
if(KAL_LAYER_GRAPH_ONLY)
  return()
endif()
add_test(NAME layer_order
  COMMAND ${CMAKE_COMMAND} -DGRAPH=${CMAKE_BINARY_DIR}/layer-graph.txt -P ${CMAKE_CURRENT_LIST_FILE})
add_test(NAME layer_order_selftest
  COMMAND ${CMAKE_COMMAND} -DSELFTEST=ON -DKAL_SELFTEST_DIR=${CMAKE_CURRENT_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(layer_order layer_order_selftest PROPERTIES LABELS layers)
