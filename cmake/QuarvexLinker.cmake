# The linker. Every test executable links the engine's static libraries again,
# so a build links dozens of large executables; mold does each several times
# faster than the default GNU ld. Where it is not installed (or the compiler
# cannot drive it) the default linker is used unchanged.
option(QUARVEX_MOLD "Link with mold when it is installed" ON)
if(QUARVEX_MOLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=mold" QUARVEX_HAVE_MOLD)
  if(QUARVEX_HAVE_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()
