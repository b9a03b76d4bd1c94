# JUCE 7 from Debian's module sources, as one static library. Debian removed the
# bundled freetype/png/jpeg/zlib, so link the system copies.
set(JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE module sources")
set(LF_JUCE_MODULES core data_structures events graphics gui_basics gui_extra)
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(X11 REQUIRED)

set(juce_srcs "")
foreach(m ${LF_JUCE_MODULES})
  list(APPEND juce_srcs ${JUCE_MODULES_DIR}/juce_${m}/juce_${m}.cpp)
endforeach()
add_library(juce STATIC ${juce_srcs})
target_include_directories(juce SYSTEM PUBLIC ${JUCE_MODULES_DIR})
target_include_directories(juce SYSTEM PRIVATE ${FREETYPE_INCLUDE_DIRS})
set(juce_defs
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_USE_XRANDR=1
  JUCE_USE_XINERAMA=1
  JUCE_USE_XCURSOR=1)
foreach(m ${LF_JUCE_MODULES})
  list(APPEND juce_defs JUCE_MODULE_AVAILABLE_juce_${m}=1)
endforeach()
target_compile_definitions(juce PUBLIC ${juce_defs})
target_compile_options(juce PRIVATE -w)
target_link_libraries(juce PUBLIC Freetype::Freetype PNG::PNG JPEG::JPEG ZLIB::ZLIB
  Threads::Threads ${CMAKE_DL_LIBS} rt)
