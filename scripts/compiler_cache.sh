# Sourced by the scripts that configure a build tree, from the repository's root: where ccache is
# installed, compilations go through it, and paths below the root are hashed relative to it, so
# that the same source compiled with the same flags is a hit in any tree and in any checkout.
# Sets compiler_cache_options, the cmake options that turn it on (none without ccache).
compiler_cache_options=()
if command -v ccache >/dev/null; then
  compiler_cache_options=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
