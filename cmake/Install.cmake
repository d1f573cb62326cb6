# Installation below CMAKE_INSTALL_PREFIX in the usual places, and the Debian package (cpack).
#   bin/                                   the programs, the demo launcher, the map data fetcher
#   lib/vozedidaz/libkvn32.so              the host library, found by the client's RUNPATH
#   share/vozedidaz/help/                  the help page and its screenshots
#   share/applications/vozedidaz.desktop   the desktop entry, which starts the demo launcher
#   share/icons/hicolor/*/apps/            the icon
#   share/doc/vozedidaz/                   map data credits and licence notices
include(GNUInstallDirs)

set(VZ_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vozedidaz)
set(VZ_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vozedidaz)
set(VZ_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(TARGET kvn32)
    install(TARGETS kvn32 LIBRARY DESTINATION ${VZ_INSTALL_PRIVATE_LIBDIR})
endif()
if(TARGET vozedidaz)
    # The host library is private to the client: it is found beside the client, not on the
    # system's library path.
    set_target_properties(vozedidaz PROPERTIES
        INSTALL_RPATH "$ORIGIN/../${VZ_INSTALL_PRIVATE_LIBDIR}")
endif()
foreach(program vozedidaz kvn32-host kvn32-symbols vozedidaz-tileserver)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/fetch-map-data
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vozedidaz-fetch-map-data)
install(PROGRAMS ${VZ_PACKAGING_DIR}/vozedidaz-demo DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET help_page)
    install(DIRECTORY ${PROJECT_BINARY_DIR}/app/help/
            DESTINATION ${CMAKE_INSTALL_DATADIR}/vozedidaz/help)
endif()

install(FILES ${VZ_PACKAGING_DIR}/vozedidaz.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon: drawn by hand as SVG, rendered to PNG at build time by a tool of our own.
find_package(Qt5 5.15 REQUIRED COMPONENTS Svg)
add_executable(vozedidaz-render-icon ${VZ_PACKAGING_DIR}/icon/render_icon.cpp)
target_link_libraries(vozedidaz-render-icon PRIVATE Qt5::Gui Qt5::Svg)
set(icon_svg ${VZ_PACKAGING_DIR}/vozedidaz.svg)
set(icon_pngs)
foreach(size 48 128 256)
    set(png ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}/vozedidaz.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:vozedidaz-render-icon> ${icon_svg} ${png} ${size}
        DEPENDS vozedidaz-render-icon ${icon_svg}
        COMMENT "Rendering the icon at ${size} pixels")
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icon_pngs ALL DEPENDS ${icon_pngs})
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tileserver/ATTRIBUTION.md
              ${VZ_PACKAGING_DIR}/copyright
        DESTINATION ${VZ_INSTALL_DOCDIR})

# The Debian package: cpack -G DEB in a build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vozedidaz)
set(CPACK_PACKAGE_VENDOR "VoZEDIDAZ developers")
set(CPACK_PACKAGE_CONTACT "VoZEDIDAZ developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop APRS map client")
set(CPACK_PACKAGE_DESCRIPTION
    "VoZEDIDAZ shows the APRS stations that a packet-radio node host knows on a slippy map, with
symbols, callsigns and tracks, a station list, weather details and the host's APRS messages.
The package also holds a stand-in for the host, a local tile server for an offline map and
vozedidaz-demo, which starts all of them together.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VoZEDIDAZ developers")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not shared libraries: the map data fetcher runs npm, the symbol sheet is drawn in DejaVu Sans.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "npm, fonts-dejavu-core")
include(CPack)
