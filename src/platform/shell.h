// What bound operations may ask of the host that shows the page (window,
// serve transport or command line): events, the open-file dialog, opening a
// URL and quitting. Methods are safe to call from any thread.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct FileFilter {
  std::string displayName;  // for example "JSON (*.json)"
  std::string pattern;      // for example "*.json"
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers a named event with one JSON payload (already encoded) to the page.
  virtual void emit(const std::string& event, const std::string& payloadJSON) = 0;

  // Shows an open-file dialog and returns the chosen path, or "" when the
  // user cancelled or no window exists.
  virtual std::string openFileDialog(const std::string& title, const std::string& defaultDirectory,
                                     const std::string& defaultFilename,
                                     const std::vector<FileFilter>& filters) = 0;

  // Opens a URL in the user's default browser.
  virtual void openURL(const std::string& url) = 0;

  // Ends the application.
  virtual void quit() = 0;
};

}  // namespace qv
