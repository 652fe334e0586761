#!/bin/sh
# The compiler launcher of every build where Debian's ccache is installed:
#   ccache-launcher.sh CHECKOUT COMPILER ARGS...
# Paths under the checkout count relative to the build folder, and the build
# folder itself not at all, so that two builds of one checkout with the same
# flags (the plain build and the one without the window) share their objects.
# Builds never need it: without ccache the compiler is called directly.
CCACHE_BASEDIR="$1"
CCACHE_NOHASHDIR=1
CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_SLOPPINESS
shift
exec ccache "$@"
