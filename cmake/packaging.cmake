# The Debian package: the three programs and their manual pages, installed under /usr.
# Build it with: bash scripts/package.sh
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME toolprime)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "toolprime developers")
set(CPACK_PACKAGE_CONTACT "toolprime developers <toolprime@example.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "toolprime developers <toolprime@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "MCP stdio wrapper with a first-tool-call HTTP request; broker credential tools")
# The extended description; CPack puts the summary in front and indents every line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "toolprime runs an MCP server that speaks JSON-RPC over its standard streams as
its child, relays every line unchanged in both directions, and performs one
HTTP request described on its command line before the first tool call reaches
the server.

git-credential-korvel is a git credential helper that asks the local
credential broker for a host's user name and password; korvel-broker-probe
checks that the broker answers.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the runtime dependencies of what the programs link (libc6; libstdc++6
# too in a sanitizer build). toolprime loads libcurl only when it sends its request, so the linker never
# sees it and it is named here, from the oldest release the wrapper accepts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# cpack and `make install` take what has been built and build nothing themselves, so that a
# package never waits for, or fails on, the tests and benchmarks; scripts/package.sh builds first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
