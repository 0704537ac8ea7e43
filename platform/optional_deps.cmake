# The emulated screen's back-ends: a window through SDL2 and PNG files through libpng. Each is
# used when pkg-config finds it; without it the platform builds without that back-end (the
# screen then reports it unavailable) and everything else works the same.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(ZOLT_SDL2 IMPORTED_TARGET sdl2)
  pkg_check_modules(ZOLT_PNG IMPORTED_TARGET libpng)
endif()

if(ZOLT_SDL2_FOUND)
  target_link_libraries(zolt_platform PUBLIC PkgConfig::ZOLT_SDL2)
  target_compile_definitions(zolt_platform PRIVATE ZOLT_HAVE_SDL2=1)
else()
  message(STATUS "SDL2 not found: the emulated screen has no window back-end")
endif()

if(ZOLT_PNG_FOUND)
  target_link_libraries(zolt_platform PUBLIC PkgConfig::ZOLT_PNG)
  target_compile_definitions(zolt_platform PRIVATE ZOLT_HAVE_PNG=1)
else()
  message(STATUS "libpng not found: the emulated screen cannot write PNG files")
endif()
