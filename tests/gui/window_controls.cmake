# Tests reach a window's controls by their designer names, never through the window's own
# generated UI: for each window this writes, from its .ui file, a struct that holds one pointer per
# control, each found with findChild by its name (support/find_control.h). A control renamed in the
# .ui file renames the member, so a test that still uses the old name stops compiling.
#
# kx7l_window_controls(STRUCT UI_FILE HEADER) writes ${CMAKE_CURRENT_BINARY_DIR}/controls/HEADER at
# configure time; a change to UI_FILE configures again.
function(kx7l_window_controls struct ui_file header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ui_file}")
  file(READ "${ui_file}" ui)

  # Headers of the designer's custom widgets (the window's own control classes).
  set(includes "#include \"support/find_control.h\"\n")
  string(REGEX MATCHALL "<header>[^<]+</header>" custom_headers "${ui}")
  foreach(item IN LISTS custom_headers)
    string(REGEX REPLACE "<header>([^<]+)</header>" "\\1" path "${item}")
    string(APPEND includes "#include \"${path}\"\n")
  endforeach()

  string(REGEX MATCHALL "<widget class=\"[A-Za-z0-9_:]+\" name=\"[A-Za-z0-9_]+\"" widgets "${ui}")
  # The first is the window itself.
  list(REMOVE_AT widgets 0)
  set(qt_classes "")
  set(inits "")
  set(members "")
  foreach(item IN LISTS widgets)
    string(REGEX REPLACE "<widget class=\"([A-Za-z0-9_:]+)\" name=\"([A-Za-z0-9_]+)\"" "\\1" class "${item}")
    string(REGEX REPLACE "<widget class=\"([A-Za-z0-9_:]+)\" name=\"([A-Za-z0-9_]+)\"" "\\2" name "${item}")
    if(class MATCHES "^Q")
      list(APPEND qt_classes "${class}")
    endif()
    if(inits STREQUAL "")
      string(APPEND inits "        : ")
    else()
      string(APPEND inits ",\n          ")
    endif()
    string(APPEND inits "${name}(FindControl<${class}>(window, \"${name}\"))")
    string(APPEND members "    ${class}* const ${name};\n")
  endforeach()
  list(REMOVE_DUPLICATES qt_classes)
  list(SORT qt_classes)
  foreach(class IN LISTS qt_classes)
    string(APPEND includes "#include <${class}>\n")
  endforeach()

  file(RELATIVE_PATH source "${PROJECT_SOURCE_DIR}" "${ui_file}")
  set(text "// Written by tests/gui/window_controls.cmake from ${source}; edit that file, not this one.
#pragma once
${includes}
namespace kx7l::test {

struct ${struct}
{
    explicit ${struct}(const QWidget& window)
${inits}
    {
    }

${members}};

} // namespace kx7l::test
")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/controls/${header}")
  if(EXISTS "${out}")
    file(READ "${out}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${out}" "${text}")
endfunction()
