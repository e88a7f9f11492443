# The page (frontend/) built with npm and stored inside the executable.
#
# With QV_BUILD_PAGE on, the build runs `npm ci` when node_modules is missing
# or the lock file changed, `npm run build` when a page source changed, and
# turns frontend/dist into C++ data (generated/app/embedded_page_data.inc)
# that src/app/embedded_page.cpp compiles into qv_app, so every program and
# test that links qv_app serves the same page. With it off, embedded_page.cpp
# keeps its small built-in placeholder page and no npm is needed.

set(QV_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(QV_PAGE_DATA ${CMAKE_BINARY_DIR}/generated/app/embedded_page_data.inc)

# The writer of the page's record types (src/app/page_records.cpp): header
# records and the JSON encoder's string writer only, so it builds before
# qv_app, which waits for the page.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(qorvane-page-records ${CMAKE_SOURCE_DIR}/src/app/page_records.cpp)
  target_link_libraries(qorvane-page-records PRIVATE qv_support)
endif()

if(QV_BUILD_PAGE)
  find_program(QV_NPM npm)
  find_program(QV_NODE node)
  if(NOT QV_NPM OR NOT QV_NODE)
    message(FATAL_ERROR "QV_BUILD_PAGE needs node and npm (scripts/install-deps.sh installs them); "
                        "configure with -DQV_BUILD_PAGE=OFF to build without the page.")
  endif()

  # npm ci rewrites node_modules/.package-lock.json, so that file stands for
  # "node_modules matches the lock file".
  set(installed ${QV_FRONTEND_DIR}/node_modules/.package-lock.json)
  add_custom_command(
    OUTPUT ${installed}
    COMMAND ${QV_NPM} ci --no-audit --no-fund
    DEPENDS ${QV_FRONTEND_DIR}/package.json ${QV_FRONTEND_DIR}/package-lock.json
    WORKING_DIRECTORY ${QV_FRONTEND_DIR}
    COMMENT "Installing the page's npm packages"
    VERBATIM)

  # The page starts its sign-in form from the same default relay origin as
  # the program; a changed setting rebuilds the page. (The default support
  # contacts come from the program at run time.)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/page/relay_origin.txt CONTENT "${QV_DEFAULT_RELAY_ORIGIN}\n")

  # The page's types of the program's records come from the records' JSON
  # field tables: qorvane-page-records rewrites frontend/src/records.ts (kept
  # in the repository, so npm alone builds the page) when a table changed.
  # A cross build cannot run what it builds and takes the file as it is.
  set(page_records_stamp)
  if(TARGET qorvane-page-records)
    set(page_records_stamp ${CMAKE_BINARY_DIR}/page/records.stamp)
    add_custom_command(
      OUTPUT ${page_records_stamp}
      COMMAND qorvane-page-records ${QV_FRONTEND_DIR}/src/records.ts
      COMMAND ${CMAKE_COMMAND} -E touch ${page_records_stamp}
      DEPENDS qorvane-page-records
      COMMENT "Writing the page's record types"
      VERBATIM)
  endif()

  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${QV_FRONTEND_DIR}/src/*)
  set(page_index ${QV_FRONTEND_DIR}/dist/index.html)
  add_custom_command(
    OUTPUT ${page_index}
    COMMAND ${CMAKE_COMMAND} -E env QV_DEFAULT_RELAY_ORIGIN=${QV_DEFAULT_RELAY_ORIGIN} ${QV_NPM} run build
    DEPENDS ${installed} ${page_sources} ${page_records_stamp}
            ${QV_FRONTEND_DIR}/index.html ${QV_FRONTEND_DIR}/vite.config.ts ${QV_FRONTEND_DIR}/build_settings.mjs
            ${QV_FRONTEND_DIR}/tsconfig.json
            ${CMAKE_BINARY_DIR}/page/relay_origin.txt
    WORKING_DIRECTORY ${QV_FRONTEND_DIR}
    COMMENT "Building the page"
    VERBATIM)

  add_custom_command(
    OUTPUT ${QV_PAGE_DATA}
    COMMAND ${QV_NODE} ${QV_FRONTEND_DIR}/scripts/embed_dist.mjs ${QV_FRONTEND_DIR}/dist ${QV_PAGE_DATA}
    DEPENDS ${page_index} ${QV_FRONTEND_DIR}/scripts/embed_dist.mjs
    COMMENT "Embedding the page"
    VERBATIM)

  # A target of its own, so the page builds while the libraries compile;
  # qv_app's sources wait for it, and the compiler's dependency file makes
  # embedded_page.cpp recompile when the data change.
  add_custom_target(qv_page DEPENDS ${QV_PAGE_DATA})
  add_dependencies(qv_app qv_page)
  target_compile_definitions(qv_app PRIVATE QV_EMBED_PAGE=1)
else()
  # A page embedded by an earlier build with the option on must not linger.
  file(REMOVE ${QV_PAGE_DATA})
endif()

# The page is part of qv_app; linking qv_app is all a program needs.
function(qv_link_page target)
  target_link_libraries(${target} PRIVATE qv_app)
endfunction()
