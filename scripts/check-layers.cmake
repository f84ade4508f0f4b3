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
#  - links: LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, with the items
#    inside generator expressions ($<LINK_ONLY:x>, $<TARGET_NAME_IF_EXISTS:x>,
#    $<$<CONFIG:Debug>:x>, nested ones; both ways of a condition), aliases
#    as their targets, imported targets followed through what they link, and
#    targets whose objects are among the sources ($<TARGET_OBJECTS:x>);
#  - every link item must be a known target: a plain library name (such as
#    Qt5Widgets), a file (libx.a, libx.so), a flag or an expression the check
#    cannot read is refused, unless it is a system library KAL_SYSTEM_LIBS
#    allows by name;
#  - the generated build itself: the include folders of every compile
#    command (compile_commands.json, so CMAKE_EXPORT_COMPILE_COMMANDS is on)
#    and the final link lines of the programs and shared libraries (each
#    item a file of a known target, of a package, or an allowed system
#    library), whatever the CMake that produced them;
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
#  - run as a script: cmake -DGRAPH=<build>/layer-graph.txt -P check-layers.cmake
#    (it also reads layer-build.txt, layer-files.txt, compile_commands.json
#    and the link lines beside that graph);
#  - run as a script with -DSELFTEST=ON: checks the checker, on small made-up
#    graphs and on two tiny projects it configures in a temporary folder, one
#    in order and one holding each of the tricks above.
#
# The graph file, one line per target:
#   target|folder|links|include folders|includes|sources|widgets|strays
# links: target,target...; the next three: owner@where,... where owner may
# be several targets joined by "+" (the check takes the lowest of them);
# widgets: how the target reaches Qt Widgets, one phrase per way; strays:
# link items that are no target. What the generated build shows comes as
# further lines of the same targets, added to the first.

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
  plat_childprocess kalderon_stacktrace)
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
set(KAL_LAYER_11 kalderon kalderon-launcher launcher_heap shell kalderon-splash kalderon-cachecleaner cachecleaner_core
  kalderon-firmware-restore firmwarerestore_core kalderon-feedback-sender feedbacksender_core)
# Layers whose libraries stand side by side and may not use each other: the
# device layer and the backup reader both sit on the data layer, and what
# needs both (the direct scan) sits above them.
set(KAL_LAYERS_APART 3)
# System libraries a target may link by plain name ("dl" or "-ldl"); every
# other link item must be a target (a library of a package comes in through
# the package's imported target).
# Packages found in a subfolder are not seen from here: their imported
# targets and library files are named too.
set(KAL_SYSTEM_LIBS dl pthread m rt util atomic stdc++fs
  qt5keychain sqlite3 exif imobiledevice-1.0 irecovery-1.0 usbmuxd-2.0 z
  PkgConfig::SQLITE3 PkgConfig::IMOBILEDEVICE PkgConfig::EXIF
  PkgConfig::EXIF_R PkgConfig::EXIF_T PkgConfig::FUZZ_SQLITE3 PkgConfig::NOTES_SQLITE3)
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

# Heads of generator expressions that only decide (their value is 0 or 1),
# and heads that hand their argument on as link items. Any other head makes
# an item the check cannot read, which it refuses.
set(_KAL_GENEX_TESTS AND OR NOT BOOL CONFIG PLATFORM_ID STREQUAL EQUAL IN_LIST
  VERSION_LESS VERSION_GREATER VERSION_EQUAL VERSION_LESS_EQUAL VERSION_GREATER_EQUAL
  COMPILE_LANGUAGE LINK_LANGUAGE COMPILE_LANG_AND_ID LINK_LANG_AND_ID C_COMPILER_ID
  CXX_COMPILER_ID C_COMPILER_VERSION CXX_COMPILER_VERSION TARGET_EXISTS TARGET_POLICY
  COMPILE_FEATURES CONFIGURATION)
set(_KAL_GENEX_PASS LINK_ONLY BUILD_INTERFACE TARGET_NAME_IF_EXISTS TARGET_NAME DEVICE_LINK
  HOST_LINK 1 _kal_true)

# The link items of a link property's value: generator expressions are
# opened from the innermost out, both ways of a condition are taken, and an
# expression of another kind becomes the item "[HEAD expression]".
function(_kal_link_items value out)
  set(v "${value}")
  while(v MATCHES "\\$<([^<>$]*)>")
    set(whole "${CMAKE_MATCH_0}")
    set(inner "${CMAKE_MATCH_1}")
    string(FIND "${inner}" ":" c)
    if(c EQUAL -1)
      set(head "${inner}")
      set(args "")
    else()
      string(SUBSTRING "${inner}" 0 ${c} head)
      math(EXPR c "${c} + 1")
      string(SUBSTRING "${inner}" ${c} -1 args)
    endif()
    if(head IN_LIST _KAL_GENEX_TESTS)
      set(rep "_kal_true")
    elseif(head STREQUAL "0" OR head STREQUAL "INSTALL_INTERFACE")
      set(rep "")
    elseif(head IN_LIST _KAL_GENEX_PASS)
      set(rep "${args}")
    elseif(head STREQUAL "IF" OR head MATCHES "^LINK_(GROUP|LIBRARY)$")
      string(REGEX REPLACE "^[^,]*,?" "" rep "${args}")
      string(REPLACE "," ";" rep "${rep}")
    else()
      set(rep "[${head} expression]")
    endif()
    string(REPLACE "${whole}" "${rep}" v "${v}")
  endwhile()
  set(items "")
  foreach(i ${v})
    string(STRIP "${i}" i)
    # "::@(...)" and "::@" are CMake's own marks of the folder a link was
    # made from.
    if(NOT i STREQUAL "" AND NOT i STREQUAL "_kal_true" AND NOT i MATCHES "^::@")
      list(APPEND items "${i}")
    endif()
  endforeach()
  set(${out} ${items} PARENT_SCOPE)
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

# What a link item stands for: <out_targets> the project's targets it
# reaches (an alias is its target; an imported target is followed through
# what it links, so it cannot wrap a target of a higher layer) and
# <out_strays> the items that are no target: a plain library name, a file, a
# flag, an expression the check cannot read. Files an imported target of a
# package brings (outside the source and build folders) are the package's
# own; they go to the global list _KAL_PACKAGE_FILES. Reads <linkable>.
function(_kal_resolve_link item out_targets out_strays)
  set(targets "")
  set(strays "")
  if(TARGET "${item}")
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
    endif()
    if(item IN_LIST linkable)
      set(targets "${item}")
    else()
      get_property(known GLOBAL PROPERTY "_KAL_IMP_${item}" SET)
      if(known)
        get_property(targets GLOBAL PROPERTY "_KAL_IMP_${item}")
        get_property(strays GLOBAL PROPERTY "_KAL_IMPS_${item}")
      else()
        set_property(GLOBAL PROPERTY "_KAL_IMP_${item}" "")
        set_property(GLOBAL PROPERTY "_KAL_IMPS_${item}" "")
        set_property(GLOBAL APPEND PROPERTY _KAL_IMPORTED "${item}")
        get_target_property(libs "${item}" INTERFACE_LINK_LIBRARIES)
        if(libs)
          _kal_link_items("${libs}" subs)
          foreach(sub ${subs})
            if(TARGET "${sub}")
              _kal_resolve_link("${sub}" t2 s2)
              list(APPEND targets ${t2})
              list(APPEND strays ${s2})
            elseif(IS_ABSOLUTE "${sub}")
              _kal_inside("${sub}" "${CMAKE_BINARY_DIR}" in_build)
              _kal_inside("${sub}" "${CMAKE_SOURCE_DIR}" in_tree)
              if(in_build OR in_tree)
                list(APPEND strays "${sub}")
              else()
                set_property(GLOBAL APPEND PROPERTY _KAL_PACKAGE_FILES "${sub}")
              endif()
            else()
              list(APPEND strays "${sub}")
            endif()
          endforeach()
        endif()
        list(REMOVE_DUPLICATES targets)
        list(REMOVE_DUPLICATES strays)
        set_property(GLOBAL PROPERTY "_KAL_IMP_${item}" "${targets}")
        set_property(GLOBAL PROPERTY "_KAL_IMPS_${item}" "${strays}")
      endif()
    endif()
  else()
    set(strays "${item}")
  endif()
  set(${out_targets} ${targets} PARENT_SCOPE)
  set(${out_strays} ${strays} PARENT_SCOPE)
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
    _kal_link_items("${values}" items)
    # $<TARGET_OBJECTS:x> among the sources: the target named is used.
    _kal_words("${_kal_srcgen_${t}}" words)
    foreach(w ${words})
      if(TARGET "${w}")
        list(APPEND items "${w}")
      endif()
    endforeach()
    set(deps "")
    set(widgets "")
    set(linked_targets "")
    set(strays "")
    foreach(w ${items})
      if(w STREQUAL "Qt5::Widgets")
        list(APPEND widgets "links Qt5::Widgets")
      endif()
      if(w STREQUAL t)
        continue()
      endif()
      if(TARGET "${w}" AND NOT w STREQUAL "Qt5::Widgets")
        list(APPEND linked_targets ${w})
      endif()
      _kal_resolve_link("${w}" reached stray)
      list(REMOVE_ITEM reached ${t})
      list(APPEND deps ${reached})
      list(APPEND strays ${stray})
    endforeach()
    list(REMOVE_DUPLICATES deps)
    list(REMOVE_DUPLICATES linked_targets)
    list(REMOVE_DUPLICATES strays)
    string(REPLACE "," "%2C" strays "${strays}")
    string(REPLACE "|" "%7C" strays "${strays}")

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
    foreach(f deps incdirs includes foreign widgets strays)
      string(REPLACE ";" "," ${f} "${${f}}")
    endforeach()
    string(APPEND text "${t}|${rel}|${deps}|${incdirs}|${includes}|${foreign}|${widgets}|${strays}\n")
  endforeach()
  file(WRITE ${file} "${text}")

  # What the check of the generated build needs: the two roots, the Qt
  # Widgets include folders, the files packages bring, and (written when
  # the build is generated) the file of every target.
  get_filename_component(folder "${file}" DIRECTORY)
  set(facts "source|${CMAKE_SOURCE_DIR}\nbuild|${CMAKE_BINARY_DIR}\n")
  foreach(d ${qw_dirs})
    string(APPEND facts "qtwidgets|${d}\n")
  endforeach()
  get_property(pkg GLOBAL PROPERTY _KAL_PACKAGE_FILES)
  list(REMOVE_DUPLICATES pkg)
  foreach(f ${pkg})
    string(APPEND facts "package|${f}\n")
  endforeach()
  file(WRITE "${folder}/layer-build.txt" "${facts}")
  set(files "")
  foreach(t ${linkable})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    string(APPEND files "target|${t}|${type}|$<TARGET_FILE:${t}>\n")
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
      string(APPEND files "target|${t}|${type}|$<TARGET_LINKER_FILE:${t}>\n")
    endif()
  endforeach()
  get_property(imported GLOBAL PROPERTY _KAL_IMPORTED)
  if(TARGET Qt5::Widgets)
    list(APPEND imported Qt5::Widgets)
  endif()
  list(REMOVE_DUPLICATES imported)
  foreach(t ${imported})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      string(APPEND files "imported|${t}|${type}|$<TARGET_FILE:${t}>\n")
    endif()
  endforeach()
  get_property(multi GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi)
    file(GENERATE OUTPUT "${folder}/layer-files-$<CONFIG>.txt" CONTENT "${files}")
  else()
    file(GENERATE OUTPUT "${folder}/layer-files.txt" CONTENT "${files}")
  endif()
endfunction()

# ---------------------------------------------------------------------------
# Reading the generated build (test time): the include folders of every
# compile command (compile_commands.json) and the final link lines of the
# programs and shared libraries (Makefiles: link.txt; Ninja: build.ninja).
# Returns graph lines that add to those of the same targets:
#   target|folder|links|include folders|||widgets|stray link items

# The absolute, normalised form of <path> seen from <base>.
function(_kal_abs path base out)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${base}/${path}")
  endif()
  get_filename_component(path "${path}" ABSOLUTE)
  string(REGEX REPLACE "/+$" "" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The targets defined in the nearest folder at or above <abs> (inside the
# source tree, outside the build folder). Reads _kal_src, _kal_bin and
# _kal_tf_<folder> of the caller.
macro(_kal_build_owners abs out)
  set(${out} "")
  _kal_inside("${abs}" "${_kal_bin}" _kbo_b)
  _kal_inside("${abs}" "${_kal_src}" _kbo_s)
  if(_kbo_s AND NOT _kbo_b)
    file(RELATIVE_PATH _kbo_r "${_kal_src}" "${abs}")
    while(TRUE)
      if(DEFINED "_kal_tf_${_kbo_r}")
        set(${out} ${_kal_tf_${_kbo_r}})
        break()
      endif()
      if(_kbo_r STREQUAL "")
        break()
      endif()
      get_filename_component(_kbo_r "${_kbo_r}" DIRECTORY)
    endwhile()
  endif()
endmacro()

# One item of a final link line of <t>: a file or "-l<name>".
macro(_kal_link_line_item t tok cwd)
  if("${tok}" MATCHES "^-l(.*)$")
    if(NOT CMAKE_MATCH_1 IN_LIST KAL_SYSTEM_LIBS)
      list(APPEND _kal_bs_${t} "${tok} (on its final link line)")
    endif()
  elseif("${tok}" MATCHES "\\.(o|obj)$")
    if("${tok}" MATCHES "CMakeFiles/([^/]+)\\.dir/" AND NOT CMAKE_MATCH_1 STREQUAL t)
      list(APPEND _kal_bd_${t} "${CMAKE_MATCH_1}")
    endif()
  else()
    _kal_abs("${tok}" "${cwd}" _kli_a)
    if(DEFINED "_kal_file_${_kli_a}")
      set(_kli_o "${_kal_file_${_kli_a}}")
      if(_kli_o STREQUAL "Qt5::Widgets")
        list(APPEND _kal_bw_${t} "links Qt5::Widgets on its final link line")
      elseif(_kli_o MATCHES "^target:(.*)$")
        if(NOT CMAKE_MATCH_1 STREQUAL t)
          list(APPEND _kal_bd_${t} "${CMAKE_MATCH_1}")
        endif()
      endif()
    else()
      get_filename_component(_kli_n "${_kli_a}" NAME)
      string(REGEX REPLACE "^lib(.*)\\.(a|so)(\\..*)?$" "\\1" _kli_n "${_kli_n}")
      if(NOT _kli_n IN_LIST KAL_SYSTEM_LIBS)
        string(REPLACE "," "%2C" _kli_t "${tok}")
        string(REPLACE "|" "%7C" _kli_t "${_kli_t}")
        list(APPEND _kal_bs_${t} "${_kli_t} (on its final link line)")
      endif()
    endif()
  endif()
endmacro()

# The items of one final link command of <t>, run from <cwd>.
function(_kal_read_link_line t cmd cwd)
  separate_arguments(toks UNIX_COMMAND "${cmd}")
  list(POP_FRONT toks)
  set(skip FALSE)
  foreach(tok ${toks})
    if(skip)
      set(skip FALSE)
      continue()
    endif()
    if(tok STREQUAL "-o" OR tok STREQUAL "-Xlinker")
      set(skip TRUE)
    elseif(tok MATCHES "^-Wl,(.*)$")
      string(REPLACE "," ";" parts "${CMAKE_MATCH_1}")
      set(skip_part FALSE)
      foreach(p ${parts})
        if(skip_part)
          set(skip_part FALSE)
        elseif(p MATCHES "^-(rpath|rpath-link|soname|version-script)$")
          set(skip_part TRUE)
        elseif(p MATCHES "^-(rpath|rpath-link|soname)=")
        elseif(p MATCHES "^[^-]" AND (p MATCHES "/" OR p MATCHES "\\.(a|so)(\\.|$)"))
          _kal_link_line_item(${t} "${p}" "${cwd}")
        endif()
      endforeach()
    elseif(tok MATCHES "^-l" OR NOT tok MATCHES "^-")
      _kal_link_line_item(${t} "${tok}" "${cwd}")
    endif()
  endforeach()
  foreach(k bd bs bw)
    set(_kal_${k}_${t} ${_kal_${k}_${t}} PARENT_SCOPE)
  endforeach()
endfunction()

function(kal_read_build graph_var builddir out)
  file(GLOB file_lists "${builddir}/layer-files*.txt")
  if(NOT EXISTS "${builddir}/layer-build.txt" OR NOT file_lists)
    message(FATAL_ERROR "no build facts in ${builddir}: configure the build again")
  endif()
  if(NOT EXISTS "${builddir}/compile_commands.json")
    message(FATAL_ERROR "no ${builddir}/compile_commands.json: the build must be configured with CMAKE_EXPORT_COMPILE_COMMANDS")
  endif()
  set(_kal_qw "")
  set(_kal_pkg "")
  file(STRINGS "${builddir}/layer-build.txt" facts)
  foreach(l ${facts})
    if(l MATCHES "^source\\|(.*)$")
      set(_kal_src "${CMAKE_MATCH_1}")
    elseif(l MATCHES "^build\\|(.*)$")
      set(_kal_bin "${CMAKE_MATCH_1}")
    elseif(l MATCHES "^qtwidgets\\|(.*)$")
      list(APPEND _kal_qw "${CMAKE_MATCH_1}")
    elseif(l MATCHES "^package\\|(.*)$")
      _kal_abs("${CMAKE_MATCH_1}" "/" a)
      set("_kal_file_${a}" "package")
    endif()
  endforeach()
  set(targets "")
  foreach(line ${${graph_var}})
    string(REPLACE "|" ";" f "${line}")
    list(GET f 0 t)
    list(GET f 1 folder)
    list(APPEND "_kal_tf_${folder}" ${t})
    set("_kal_folder_${t}" "${folder}")
    list(APPEND targets ${t})
  endforeach()
  set(files "")
  foreach(fl ${file_lists})
    file(STRINGS "${fl}" more)
    list(APPEND files ${more})
  endforeach()
  set(linked_kinds "")
  foreach(l ${files})
    string(REPLACE "|" ";" f "${l}")
    list(GET f 0 kind)
    list(GET f 1 t)
    list(GET f 2 type)
    list(GET f 3 path)
    _kal_abs("${path}" "/" a)
    if(kind STREQUAL "target")
      set("_kal_file_${a}" "target:${t}")
      set("_kal_type_${t}" "${type}")
    else()
      set("_kal_file_${a}" "${t}")
    endif()
  endforeach()

  # Include folders of each compile command, once per target and set of flags.
  # (Only the lines it needs: a lone "[" would join the rest into one
  # list item.)
  file(STRINGS "${builddir}/compile_commands.json" json
    REGEX "^[ \t]*(\"(directory|command)\"|})")
  set(dir "")
  set(cmd "")
  set(seen "")
  foreach(l ${json})
    if(l MATCHES "^[ \t]*\"directory\": \"(.*)\",?$")
      set(dir "${CMAKE_MATCH_1}")
    elseif(l MATCHES "^[ \t]*\"command\": \"(.*)\",?$")
      set(cmd "${CMAKE_MATCH_1}")
    elseif(l MATCHES "^[ \t]*}" AND cmd MATCHES " -o ([^ ]*/)?CMakeFiles/([^/ ]+)\\.dir/")
      # The end of one command; its object file names its target.
      set(t "${CMAKE_MATCH_2}")
      string(REPLACE "\\\"" "\"" cmd "${cmd}")
      string(REPLACE "\\\\" "\\" cmd "${cmd}")
      string(REGEX MATCHALL "(^| )-(I|isystem|iquote|idirafter) ?[^ ]+" incs "${cmd}")
      string(MD5 key "${t}${dir}${incs}")
      if(key IN_LIST seen OR NOT DEFINED "_kal_folder_${t}")
        continue()
      endif()
      list(APPEND seen ${key})
      foreach(i ${incs})
        string(REGEX REPLACE "^ ?-(I|isystem|iquote|idirafter) ?" "" d "${i}")
        _kal_abs("${d}" "${dir}" a)
        if(a IN_LIST _kal_qw)
          list(APPEND _kal_bw_${t} "gets the include folder ${a} on its compile lines")
          continue()
        endif()
        _kal_build_owners("${a}" owners)
        if(NOT owners OR t IN_LIST owners)
          continue()
        endif()
        string(REPLACE ";" "+" og "${owners}")
        file(RELATIVE_PATH rd "${_kal_src}" "${a}")
        if(rd STREQUAL "")
          set(rd ".")
        endif()
        list(APPEND _kal_bi_${t} "${og}@${rd} (compile line)")
      endforeach()
    endif()
  endforeach()

  # Final link lines.
  set(ninja "")
  file(GLOB ninja_files "${builddir}/build*.ninja" "${builddir}/CMakeFiles/impl-*.ninja")
  foreach(nf ${ninja_files})
    file(STRINGS "${nf}" more REGEX "^(build |  LINK_LIBRARIES = |  LINK_FLAGS = )")
    list(APPEND ninja ${more})
  endforeach()
  set(ninja_t "")
  foreach(l ${ninja})
    if(l MATCHES "^build [^:]*: (C|CXX)_(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)_LINKER__([^ ]*)_[^_ ]* ([^|]*)")
      # The rule names the target and the configuration; the explicit
      # inputs (before "|") are its objects.
      set(ninja_t "${CMAKE_MATCH_3}")
      set(_kal_nl_${ninja_t} "x ${CMAKE_MATCH_4}")
    elseif(l MATCHES "^build ")
      set(ninja_t "")
    elseif(NOT ninja_t STREQUAL "" AND l MATCHES "^  LINK_(LIBRARIES|FLAGS) = (.*)$")
      string(APPEND _kal_nl_${ninja_t} " ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  foreach(t ${targets})
    if(NOT "${_kal_type_${t}}" MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    set(cwd "${_kal_bin}/${_kal_folder_${t}}")
    set(link "${cwd}/CMakeFiles/${t}.dir/link.txt")
    if(EXISTS "${link}")
      file(STRINGS "${link}" lines)
      list(GET lines 0 cmd)
      _kal_read_link_line(${t} "${cmd}" "${cwd}")
    elseif(DEFINED _kal_nl_${t})
      string(REPLACE "$$" "$" cmd "${_kal_nl_${t}}")
      string(REPLACE "$ " " " cmd "${cmd}")
      string(REPLACE "$:" ":" cmd "${cmd}")
      _kal_read_link_line(${t} "${cmd}" "${_kal_bin}")
    else()
      list(APPEND _kal_bs_${t} "[no final link line found for ${t}: the check reads Makefiles and Ninja builds]")
    endif()
  endforeach()

  set(res "")
  foreach(t ${targets})
    foreach(k bd bi bw bs)
      set(v ${_kal_${k}_${t}})
      if(v)
        list(REMOVE_DUPLICATES v)
      endif()
      string(REPLACE ";" "," v_${k} "${v}")
    endforeach()
    if(NOT "${v_bd}${v_bi}${v_bw}${v_bs}" STREQUAL "")
      list(APPEND res "${t}|${_kal_folder_${t}}|${v_bd}|${v_bi}|||${v_bw}|${v_bs}")
    endif()
  endforeach()
  set(${out} ${res} PARENT_SCOPE)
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
    foreach(k deps incdirs includes foreign widgets strays)
      set(${k} "")
    endforeach()
    if(n GREATER 1)
      list(GET f 1 folder)
    endif()
    set(i 2)
    foreach(k deps incdirs includes foreign widgets strays)
      if(n GREATER i)
        list(GET f ${i} v)
        string(REPLACE "," ";" ${k} "${v}")
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
    if(name IN_LIST nodes)
      # A second line of a target (what its generated build adds).
      foreach(k deps incdirs includes foreign widgets strays)
        list(APPEND _${k}_${name} ${${k}})
        list(REMOVE_DUPLICATES _${k}_${name})
      endforeach()
      continue()
    endif()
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
    foreach(k rank deps incdirs includes foreign widgets strays)
      set(_${k}_${name} ${${k}})
    endforeach()
  endforeach()

  # Every link item must be a known target, or a system library the table
  # allows by name; test code may use anything else, but no stray item.
  foreach(a ${nodes})
    if(NOT _rank_${a} MATCHES "^[0-9]+$" AND NOT _rank_${a} STREQUAL "free")
      continue()
    endif()
    if(_rank_${a} STREQUAL "free")
      set(la "tests")
    else()
      list(GET KAL_LAYER_NAMES ${_rank_${a}} la)
    endif()
    foreach(x ${_strays_${a}})
      string(REPLACE "%2C" "," x "${x}")
      string(REPLACE "%7C" "|" x "${x}")
      string(REGEX REPLACE " \\(.*$" "" item "${x}")
      string(REGEX REPLACE "^-l" "" plain "${item}")
      if(plain IN_LIST KAL_SYSTEM_LIBS)
        continue()
      endif()
      list(APPEND errs "${a} (${la}) links ${x}, which is not a known target (link the target, or name a system library of KAL_SYSTEM_LIBS)")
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
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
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
  kal_read_build(lines "${root}/build" more)
  list(APPEND lines ${more})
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
target_link_libraries(plat_log PUBLIC Qt5::Core \${CMAKE_DL_LIBS} -lpthread)"
    platform/stacktrace/StackTrace.cpp "#include 'Log.h'"
    platform/stacktrace/CMakeLists.txt "add_library(kalderon_stacktrace SHARED StackTrace.cpp)
target_link_libraries(kalderon_stacktrace PRIVATE plat_log)"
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
  _kal_configure_sample("${ok}" "foreach(d platform/log platform/stacktrace platform/device platform/appinfo platform/framework platform/common widgets review)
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
target_link_libraries(review PUBLIC plat_directscan)
add_library(ui::review ALIAS review)"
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
    platform/export/Export.cpp "// nothing"
    platform/export/CMakeLists.txt "add_library(plat_export STATIC Export.cpp)
target_link_libraries(plat_export PRIVATE Qt5Widgets)"
    platform/cloud/CloudAccess.cpp "// nothing"
    platform/cloud/CMakeLists.txt "add_library(plat_cloud STATIC CloudAccess.cpp)
target_link_libraries(plat_cloud PRIVATE \${CMAKE_BINARY_DIR}/review/libreview.a)"
    platform/appinfo/JxSettings.cpp "// nothing"
    platform/appinfo/CMakeLists.txt "add_library(plat_appinfo STATIC JxSettings.cpp)
target_link_libraries(plat_appinfo PRIVATE $<BUILD_INTERFACE:\${CMAKE_BINARY_DIR}/review/libreview.so>)"
    platform/backupreader/CiTunesBackup.cpp "// nothing"
    platform/backupreader/CMakeLists.txt "add_library(plat_backupreader STATIC CiTunesBackup.cpp)
target_link_libraries(plat_backupreader PRIVATE screens::review)"
    platform/backuprestore/BackupRestore.cpp "// nothing"
    platform/backuprestore/CMakeLists.txt "add_library(wrap_review INTERFACE IMPORTED)
set_target_properties(wrap_review PROPERTIES INTERFACE_LINK_LIBRARIES review)
add_library(plat_backuprestore STATIC BackupRestore.cpp)
target_link_libraries(plat_backuprestore PRIVATE wrap_review)"
    platform/appcore/UICommonUtils.cpp "// nothing"
    platform/appcore/CMakeLists.txt "add_library(appcore STATIC UICommonUtils.cpp)
target_link_libraries(appcore PRIVATE ui::review)"
    repair/control/RepairRun.cpp "// nothing"
    repair/control/CMakeLists.txt "add_library(repair_control STATIC RepairRun.cpp)
target_link_libraries(repair_control PUBLIC plat_framework)"
    platform/stacktrace/StackTrace.cpp "// nothing"
    platform/stacktrace/CMakeLists.txt "add_library(kalderon_stacktrace SHARED StackTrace.cpp)
target_link_options(kalderon_stacktrace PRIVATE -lQt5Widgets $<TARGET_FILE:review>)"
    platform/backupcrypto/BackupCrypto.cpp "// nothing"
    platform/backupcrypto/CMakeLists.txt "add_library(plat_backupcrypto STATIC BackupCrypto.cpp)
target_compile_options(plat_backupcrypto PRIVATE -I\${PROJECT_SOURCE_DIR}/extras -isystem \${PROJECT_SOURCE_DIR}/review)")
  _kal_configure_sample("${bad}" "add_library(screens::review INTERFACE IMPORTED)
set_target_properties(screens::review PROPERTIES INTERFACE_LINK_LIBRARIES review)
foreach(d review platform/framework platform/log platform/paths platform/plist platform/directscan platform/device platform/os platform/common platform/itemdata platform/notes platform/async extras platform/photometa platform/backupcrypto platform/export platform/cloud platform/appinfo platform/backupreader platform/backuprestore platform/appcore repair/control platform/stacktrace)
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
      "an include folder given as -isystem|plat_backupcrypto \\(core-data\\) gets the include folder review of review \\(screens\\)"
      "Qt Widgets as a plain library name|plat_export \\(core-jobs\\) links Qt5Widgets, which is not a known target"
      "a link written as an archive path|plat_cloud \\(core-jobs\\) links [^\n]*/review/libreview\\.a, which is not a known target"
      "a link written as a shared library path|plat_appinfo \\(core-base\\) links [^\n]*/review/libreview\\.so, which is not a known target"
      "an IMPORTED INTERFACE target wrapping a screen|plat_backupreader \\(core-sources\\) links review \\(screens\\), a layer above it"
      "an imported target the check cannot see|plat_backuprestore \\(core-restore\\) links wrap_review, which is not a known target"
      "an alias of a screen|appcore \\(appcore\\) links review \\(screens\\), a layer above it"
      "Qt Widgets on the compile lines of a controller|repair_control \\(control\\) uses no Qt Widgets of its own, but gets the include folder [^\n]*/QtWidgets on its compile lines"
      "a library name on a final link line|kalderon_stacktrace \\(core-base\\) links -lQt5Widgets \\(on its final link line\\), which is not a known target"
      "an archive on a final link line|kalderon_stacktrace \\(core-base\\) links review \\(screens\\), a layer above it")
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
  list(LENGTH lines count)
  get_filename_component(builddir "${GRAPH}" DIRECTORY)
  kal_read_build(lines "${builddir}" more)
  list(APPEND lines ${more})
  kal_check_layer_graph(lines errs)
  if(errs)
    string(REPLACE ";" "\n  " text "${errs}")
    message(FATAL_ERROR "layer order broken:\n  ${text}")
  endif()
  foreach(x ${KAL_LAYER_STALE})
    message(WARNING "the exception ${x} of scripts/check-layers.cmake is no longer needed: delete it from KAL_LAYER_EXCEPTIONS")
  endforeach()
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
