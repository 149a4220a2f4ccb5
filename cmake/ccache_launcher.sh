#!/bin/sh
# The compiler launcher: ccache, with paths made relative to the checkout's
# root (so that two clones in different folders share hits) and the
# sloppiness precompiled headers need.
#
# A precompiled header is made by compiling with its own header included, and
# GCC then reads the .gch a previous build left beside that header; ccache
# keys the new one on the old one's bytes. An incremental build and a fresh
# clone would store the same header under different keys, and every unit that
# uses it would miss in the other. So the old .gch goes first.
#
#   ccache_launcher.sh ROOT CCACHE COMPILER ARGS...
root=$1
ccache=$2
shift 2
previous=
for arg in "$@"; do
  if [ "$previous" = "-o" ]; then
    case $arg in *.gch) rm -f "$arg" ;; esac
  fi
  previous=$arg
done
CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true \
  CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
  exec "$ccache" "$@"
