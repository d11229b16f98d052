# The Debian package: `cpack -G DEB` in the build folder makes lumo_<version>_<arch>.deb of
# what `cmake --install` puts in place.
set(CPACK_PACKAGE_NAME lumo)
set(CPACK_PACKAGE_VENDOR "lumo")
set(CPACK_PACKAGE_CONTACT "lumo maintainers <maintainers@lumo.fm>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for the Douban FM internet radio")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "lumo plays a Douban FM channel song after song in a small window that shows
the song's title, artist, time and cover art. It can skip, like and ban songs,
change channel with a scroll over the cover, and is controlled by media keys
over MPRIS. It starts where the last run left off, keeps the login in the
desktop's keyring on request, and can tell the desktop of each new song.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lumo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Loaded at run time, so the linker does not see them: GStreamer's HTTP source and MP3
# decoder, and a font for the Chinese labels.
set(lumo_runtime_depends
  "gstreamer1.0-plugins-base"
  "gstreamer1.0-plugins-good"
  "fonts-wqy-microhei | fonts-noto-cjk")
find_program(LUMO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LUMO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev the linked libraries are named by hand, as Debian 12 calls them.
  list(APPEND lumo_runtime_depends
    "libqt6widgets6 (>= 6.4)" "libqt6gui6 (>= 6.4)" "libqt6dbus6 (>= 6.4)"
    "libqt6core6 (>= 6.4)" "libgstreamer1.0-0 (>= 1.22)" "libglib2.0-0"
    "libcurl4 (>= 7.16.2)" "libsecret-1-0 (>= 0.20)" "libstdc++6 (>= 12)" "libc6 (>= 2.34)")
endif()
list(JOIN lumo_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# AAC streams need libav; Wayland desktops need Qt's Wayland platform; Qt's translations
# name the menu's keys in Chinese, as the rest of the interface is.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, qt6-wayland, qt6-translations-l10n")

include(CPack)
