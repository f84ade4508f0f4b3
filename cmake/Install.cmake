# Installing the program the way Linux desktop programs are installed
# (cmake --install, and the Debian package cpack -G DEB makes):
#   <bindir>/kalderon                      the launcher, the command users type
#   <libdir>/kalderon/                     libkalderon.so, the stack-trace module
#                                          and the helper programs
#   <datadir>/kalderon/resources/          product file, skins, images, translations
#   <datadir>/applications, icons, metainfo the desktop entry, icons, AppStream data
# The program finds its files relative to its own folder (one rule, in
# platform/appinfo/ResourcePaths), so the tree works under any prefix.
# Tests, benchmarks and demo programs are not installed.

include(GNUInstallDirs)

# Installing and packaging take what the build made; they do not build the
# tests and benchmarks first (cpack would otherwise build all of them).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KAL_APP_ID org.example.kalderon)
set(KAL_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/kalderon)
set(KAL_INSTALL_RESOURCES_DIR ${CMAKE_INSTALL_DATADIR}/kalderon/resources)

# The relations ResourcePaths needs: from the launcher's folder to the program
# folder and the resources, and from the program folder to the resources
# (worked out on the full paths, so a folder given as an absolute path counts
# too).
set(_kal_full_prog ${CMAKE_INSTALL_FULL_LIBDIR}/kalderon)
set(_kal_full_res ${CMAKE_INSTALL_FULL_DATADIR}/kalderon/resources)
file(RELATIVE_PATH _kal_bin_to_prog ${CMAKE_INSTALL_FULL_BINDIR} ${_kal_full_prog})
file(RELATIVE_PATH _kal_bin_to_res ${CMAKE_INSTALL_FULL_BINDIR} ${_kal_full_res})
file(RELATIVE_PATH _kal_prog_to_res ${_kal_full_prog} ${_kal_full_res})
target_compile_definitions(plat_appinfo PRIVATE
  KAL_BIN_TO_PROGRAM_FOLDER="${_kal_bin_to_prog}"
  KAL_BIN_TO_RESOURCES="${_kal_bin_to_res}"
  KAL_PROGRAM_FOLDER_TO_RESOURCES="${_kal_prog_to_res}")

# The launcher finds libkalderon.so in the program folder. The program
# library and the helper programs link only system libraries and this
# project's static ones, so they need no search path of their own.
set_target_properties(kalderon-launcher PROPERTIES INSTALL_RPATH "$ORIGIN/${_kal_bin_to_prog}")

install(TARGETS kalderon-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kalderon kalderon_stacktrace
  LIBRARY DESTINATION ${KAL_INSTALL_PROGRAM_DIR})
install(TARGETS kalderon-splash kalderon-cachecleaner kalderon-firmware-restore kalderon-feedback-sender
  RUNTIME DESTINATION ${KAL_INSTALL_PROGRAM_DIR})

# The same files resources/CMakeLists.txt copies beside the built program,
# and the compiled translations.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${KAL_INSTALL_RESOURCES_DIR}
  FILES_MATCHING PATTERN "*.ini" PATTERN "*.qss" PATTERN "*.png" PATTERN "*.gif"
  PATTERN "*.xml" PATTERN "*.json"
  PATTERN "translations" EXCLUDE)
install(DIRECTORY ${KAL_BIN_DIR}/resources/translations/ DESTINATION ${KAL_INSTALL_RESOURCES_DIR}/translations
  FILES_MATCHING PATTERN "*.qm")

# Desktop integration: the entry the application menu shows, its icon in the
# hicolor theme, and the AppStream description software centres read.
set(_kal_desktop ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${_kal_desktop}/${KAL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_kal_desktop}/${KAL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${_kal_desktop}/icons/${size}/${KAL_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual page and the package's documentation: the copyright notice
# as it is, the manual and the changelog compressed the way Debian keeps
# them (gzip -9, no name or time stamp inside, so builds compare equal).
find_program(KAL_GZIP gzip REQUIRED)
set(_kal_docs_out ${CMAKE_BINARY_DIR}/packaging)
set(_kal_docs_gz)
foreach(doc kalderon.1 changelog)
  add_custom_command(OUTPUT ${_kal_docs_out}/${doc}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_kal_docs_out}
    COMMAND ${KAL_GZIP} -9nc ${_kal_desktop}/${doc} > ${_kal_docs_out}/${doc}.gz
    DEPENDS ${_kal_desktop}/${doc}
    VERBATIM)
  list(APPEND _kal_docs_gz ${_kal_docs_out}/${doc}.gz)
endforeach()
add_custom_target(kalderon_docs ALL DEPENDS ${_kal_docs_gz})
install(FILES ${_kal_docs_out}/kalderon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_kal_desktop}/copyright ${_kal_docs_out}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kalderon)

# The Debian package (cpack -G DEB in the build folder). dpkg-shlibdeps
# names the packages of the libraries the programs link; what the program
# only starts or loads at run time is named here: the device service and
# idevicebackup2 of the standard scan and Qt's SQLite driver (backup
# manifests). Without the image plugins HEIC pictures show their kept
# thumbnails only, so they are recommended. idevicerestore writes to
# devices, so this package only suggests it; Debian's libirecovery package
# recommends it, though, so an installation with recommends brings it in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalderon)
set(CPACK_PACKAGE_VENDOR "Velmor Software")
set(CPACK_PACKAGE_CONTACT "Velmor Software <packages@velmor.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmor iOS Toolkit: recover, back up and repair iOS device data")
set(CPACK_PACKAGE_DESCRIPTION "Recovers photos, messages, contacts, notes and more from a connected iPhone,
iPad or iPod touch or from an iTunes-format backup, brings a device stuck in
recovery or DFU mode back by restoring its firmware (with idevicerestore), and
keeps local backup files of a device. Devices are reached through
libimobiledevice and usbmuxd; Apple's iCloud service is not supported.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "usbmuxd, libimobiledevice-utils, libqt5sql5-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "kimageformat-plugins, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "idevicerestore")
include(CPack)
