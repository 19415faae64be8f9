# Debian packages made by CPack from the install rules (scripts/package):
# quavdesk, the program with the casting library and its platform library,
# whose resources (the virtual sound device's configuration, texts, images)
# live inside the binaries; and quavdesk-dev, the library's headers and CMake
# package. Built with the prefix /usr. Neither asks anything when installed:
# the only maintainer scripts are CPack's calls of ldconfig.
set(QUAVDESK_PACKAGE_MAINTAINER "Quavdesk developers <quavdesk@tavlin.invalid>" CACHE STRING
  "The packages' Maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quavdesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUAVDESK_PACKAGE_MAINTAINER}")
# Debian packages are configured with -DCMAKE_INSTALL_PREFIX=/usr (scripts/package):
# the library folder and the program's search path for it follow the prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The desktop entry's Exec is written at install time from the prefix: CPack
# must install with the package's own prefix (under DESTDIR), not the
# staging folder's.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quavdesk)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION net)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The library cache is refreshed through dpkg's trigger (CPack adds its own
# ldconfig call beside it: a script that asks nothing).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads its display plugins at run time; dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "qt6-qpa-plugins")
# What the program talks to once started: the sound server (PulseAudio or
# PipeWire's stand-in for it), the portal that casts a Wayland screen, and
# pkexec for the virtual sound device's installation.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS
  "pulseaudio | pipewire-pulse, xdg-desktop-portal, xdg-desktop-portal-gnome | xdg-desktop-portal-backend, pkexec")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"screen-casting client for meeting-room receivers
Quavdesk shows this computer's screen, with its sound, on a meeting-room
receiver found on the local network, and exchanges files with it. The
receiver's mouse and keyboard can drive the computer during a cast.
.
This package holds the program and its casting library, TavlinSDK.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME quavdesk-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
# The library's public headers include Qt's.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"development files of the TavlinSDK casting library
TavlinSDK finds meeting-room receivers on the local network, connects to one
with its casting code and casts the screen and sound to it.
.
This package holds the public headers and the CMake package: an outside
project uses find_package(TavlinSDK) and links TavlinSDK::TavlinSDK.")

# Debian's policy asks each package for its copyright file and changelog.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  RESULT_VARIABLE QUAVDESK_GZIP_RESULT)
if(NOT QUAVDESK_GZIP_RESULT EQUAL 0)
  message(FATAL_ERROR "Cannot compress the package's changelog")
endif()
foreach(component Runtime Development)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    COMPONENT ${component})
endforeach()

include(CPack)
