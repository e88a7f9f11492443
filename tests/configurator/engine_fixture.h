// A configurator in a temporary home, on the fake platform.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "configurator/catalogue.h"
#include "configurator/engine.h"
#include "testing/fake_platform.h"
#include "testing/temp_home.h"
#include "tools/tools.h"

namespace qv::testing {

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() {
    // Nothing from the real machine's search path may count as installed.
    std::filesystem::create_directories(home_.path() / "bin");
    home_.setEnv("PATH", (home_.path() / "bin").string());
  }

  TempHome home_;
  FakePlatform platform_;
  Engine engine_{platform_};

  static const Tool& def(const std::string& id) {
    if (const Tool* tool = findTool(id)) return *tool;
    ADD_FAILURE() << "no tool " << id;
    static const Tool none;
    return none;
  }

  // Makes a command-line tool count as installed: an executable in
  // ~/.local/bin (the platform's executable suffix appended).
  void installCommand(const std::string& name) {
    auto p = home_.write(std::filesystem::path(".local") / "bin" / (name + platform_.exeSuffix()), "#!/bin/sh\n");
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }

  // Makes a desktop tool count as installed: a folder under
  // LOCALAPPDATA\Programs.
  void installProgramFolder(const std::string& folder) {
    std::filesystem::create_directories(home_.path() / "AppData" / "Local" / "Programs" / folder);
  }

  std::filesystem::path defaultPath(const std::string& id) {
    return def(id).ResolvePath(platform_, home_.path());
  }
};

}  // namespace qv::testing
