# The emulated screen's back-ends: a window through SDL2 and PNG files through libpng. Each is
# used when pkg-config finds it; without it the platform builds without that back-end (the
# screen then reports it unavailable) and everything else works the same.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(ZOLT_SDL2 IMPORTED_TARGET sdl2)
  pkg_check_modules(ZOLT_PNG IMPORTED_TARGET libpng)
endif()

# Both libraries are loaded when first called (platform/screen/backend_libs.cpp): programs
# that never use them do not load them at start. Only their headers are needed to build.
target_link_libraries(zolt_platform_screen PUBLIC ${CMAKE_DL_LIBS})

if(ZOLT_SDL2_FOUND)
  target_include_directories(zolt_platform_screen PRIVATE ${ZOLT_SDL2_INCLUDE_DIRS})
  target_compile_options(zolt_platform_screen PRIVATE ${ZOLT_SDL2_CFLAGS_OTHER})
  target_compile_definitions(zolt_platform_screen PRIVATE ZOLT_HAVE_SDL2=1)
else()
  message(STATUS "SDL2 not found: the emulated screen has no window back-end")
endif()

if(ZOLT_PNG_FOUND)
  target_include_directories(zolt_platform_screen PRIVATE ${ZOLT_PNG_INCLUDE_DIRS})
  target_compile_options(zolt_platform_screen PRIVATE ${ZOLT_PNG_CFLAGS_OTHER})
  target_compile_definitions(zolt_platform_screen PRIVATE ZOLT_HAVE_PNG=1)
else()
  message(STATUS "libpng not found: the emulated screen cannot write PNG files")
endif()
