# The Debian package: the three programs, their manual pages, the changelog and the copyright
# file, installed under /usr. Build it with: bash scripts/package.sh
# CPack stages the installation; cmake/debian_stage.cmake then brings the staged tree to what
# Debian's policy asks of a package (see there) before CPack archives it. With SOURCE_DATE_EPOCH
# set, CPack dates every archive member by it and the archives come out the same every time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME toolprime)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The toolprime team")
set(toolprime_team "The toolprime team <toolprime@example.invalid>")
set(CPACK_PACKAGE_CONTACT ${toolprime_team})
# The programs run for any architecture's git or MCP client: Multi-Arch: foreign. CPack (3.25)
# has no variable for that field and writes the fields in the order of their names, so it goes
# on a line of its own after the maintainer's, where dpkg reads it as a field like any other.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${toolprime_team}\nMulti-Arch: foreign")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "MCP stdio wrapper and git credential helper for a local broker")
# The extended description; CPack puts the summary in front and indents every line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "toolprime starts an MCP (Model Context Protocol) server that speaks JSON-RPC
over its standard streams as its child, and relays every line between the
client and the server unchanged. Before the first tool call reaches the
server, it sends one HTTP request given on its command line.

git-credential-korvel is a git credential helper that asks the local
credential broker for a host's user name and password; korvel-broker-probe
checks that the broker answers.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the runtime dependencies of what the programs link (libc6, libstdc++6,
# libgcc-s1). toolprime loads libcurl only when it sends its request, so the linker never
# sees it and it is named here, from the oldest release the wrapper accepts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
# git-credential-korvel serves only git, but toolprime needs no git: git is recommended.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS git)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# cpack and `make install` take what has been built and build nothing themselves, so that a
# package never waits for, or fails on, the tests and benchmarks; scripts/package.sh builds first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The changelog's newest entry must be this version: a release bumps both together.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^toolprime \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\", "
                      "not an entry for version ${PROJECT_VERSION}")
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_stage.cmake)
# What that script needs, handed on through CPackConfig.cmake.
set(CPACK_TOOLPRIME_STRIP ${CMAKE_STRIP})
set(CPACK_TOOLPRIME_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
include(CPack)
