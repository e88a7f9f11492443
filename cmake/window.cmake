# The native window: a GTK 3 window with a WebKitGTK 4.1 web view. Only the
# executable links WebKit; the module libraries and their tests stay free of
# it. With QV_BUILD_WINDOW off the executable still starts, and running it
# without arguments says that no window was built and points to `serve`.
if(NOT QV_BUILD_WINDOW)
  return()
endif()

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

set(QV_WINDOW_SHELL_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/linux/window_shell.cpp)
# Only the window transport needs to know that the shell is there.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/window_transport.cpp
             APPEND PROPERTY COMPILE_DEFINITIONS QV_HAVE_WINDOW_SHELL)

# Compiles the window shell into `target`. With the tests on, also builds
# `qorvane-window-probe`: the same program whose window, once the page has
# loaded, asks the host through the page's own message channel, prints what
# came back and closes. The smoke test drives it; the shipped executable
# never carries that code.
function(qv_link_window target)
  target_sources(${target} PRIVATE ${QV_WINDOW_SHELL_SOURCES})
  target_link_libraries(${target} PRIVATE PkgConfig::WEBKIT)
  if(NOT QV_BUILD_TESTS OR TARGET qorvane-window-probe)
    return()
  endif()
  # The twin takes everything the executable has (main, the embedded page,
  # the libraries) at the end of configuration, when all of it is known.
  add_executable(qorvane-window-probe)
  target_compile_definitions(qorvane-window-probe PRIVATE QV_WINDOW_PROBE)
  # A deferred call reads its arguments when it runs, so the name is baked in.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _qv_finish_window_probe [[${target}]])")
endfunction()

function(_qv_finish_window_probe target)
  foreach(property SOURCES LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS MANUALLY_ADDED_DEPENDENCIES)
    get_target_property(value ${target} ${property})
    if(NOT value)
      continue()
    endif()
    if(property STREQUAL "SOURCES")
      target_sources(qorvane-window-probe PRIVATE ${value})
    elseif(property STREQUAL "LINK_LIBRARIES")
      target_link_libraries(qorvane-window-probe PRIVATE ${value})
    elseif(property STREQUAL "INCLUDE_DIRECTORIES")
      target_include_directories(qorvane-window-probe PRIVATE ${value})
    elseif(property STREQUAL "COMPILE_DEFINITIONS")
      target_compile_definitions(qorvane-window-probe PRIVATE ${value})
    else()
      add_dependencies(qorvane-window-probe ${value})
    endif()
  endforeach()
  # The smoke test runs the twin, so building the app tests builds it too.
  if(TARGET app_tests)
    add_dependencies(app_tests qorvane-window-probe)
  endif()
endfunction()
