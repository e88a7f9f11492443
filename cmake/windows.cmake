# The libraries for the Windows build. scripts/build-windows.sh builds curl
# (Schannel), SQLite, yaml-cpp and GoogleTest (and keeps cpp-httplib's single
# header for test fakes) into QV_WINDOWS_DEPS, and links the header-only
# libraries (nlohmann-json, toml++, Boost) into QV_HOST_HEADERS, a folder that
# holds nothing else.
set(QV_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries built for Windows")
set(QV_HOST_HEADERS "" CACHE PATH "Folder linking the host's header-only libraries")
if(NOT QV_WINDOWS_DEPS OR NOT QV_HOST_HEADERS)
  message(FATAL_ERROR "The Windows build is made by scripts/build-windows.sh, which builds its libraries first.")
endif()

find_package(CURL CONFIG REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(yaml-cpp CONFIG REQUIRED)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QV_HOST_HEADERS})
add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
target_include_directories(tomlplusplus::tomlplusplus SYSTEM INTERFACE ${QV_HOST_HEADERS})
target_compile_definitions(tomlplusplus::tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
# Boost.Asio and Boost.Beast are header-only.
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${QV_HOST_HEADERS})

# Windows 10 APIs; Unicode (wide) versions of every Win32 function.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# The window is the served page in a browser's app mode (app/browser_window_transport.cpp).
add_compile_definitions(QV_BROWSER_WINDOW)
# GCC 12 warns falsely about overlapping copies inside std::string here.
add_compile_options(-Wno-restrict)

enable_language(RC)
set(QV_PLATFORM_DIR windows)
set(QV_CRYPTO_LIBS bcrypt)
set(QV_SYSTEM_LIBS ws2_32 mswsock iphlpapi advapi32 shell32 ole32 uuid comdlg32 user32 winhttp)
set(QV_BUILD_WINDOW OFF CACHE BOOL "" FORCE)

# The executable: the version resource, icon and manifest, the GUI subsystem
# so that double-clicking it opens no console, and no symbols (a smaller
# download).
function(qv_windows_executable target)
  set(rc ${CMAKE_SOURCE_DIR}/src/platform/windows/resources.rc)
  target_sources(${target} PRIVATE ${rc})
  # The version numbers come from the CMake project, as GetAppVersion's do.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/platform/version_resource.h CONTENT
"#define QV_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define QV_VERSION_MINOR ${PROJECT_VERSION_MINOR}
#define QV_VERSION_PATCH ${PROJECT_VERSION_PATCH}
#define QV_FILE_VERSION \"${PROJECT_VERSION}.0\"
#define QV_PRODUCT_VERSION \"${PROJECT_VERSION}\"
")
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/windows/app.manifest;${CMAKE_SOURCE_DIR}/src/platform/windows/app.ico;${CMAKE_BINARY_DIR}/generated/platform/version_resource.h")
  target_link_options(${target} PRIVATE -mwindows -s)
endfunction()
