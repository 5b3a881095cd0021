# Sourced: the compiler and linker flags the Debian package is built with
# (Debian's hardening flags), in cxxflags and ldflags. scripts/package.sh
# builds with them, and scripts/test.sh builds its release tree with them
# too, so that the package can be made from that tree without a build of
# its own and the tests run what ships.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
