// One tool's card on the tools screen: whether it is installed, where its
// configuration file is, and whether the selected key landed in it.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "support/json.h"

namespace qv {

struct AppConfigStatus {
  std::string ID;
  std::string Name;
  std::string Category;
  std::string Description;
  std::string ConfigPath;  // shortened with "~" for the home folder
  bool Exists = false;
  bool Detected = false;
  std::string CheckStatus;  // "ok", "unconfigured", "mismatch", "missing", "not_installed"
  std::string CheckMessage;
  bool DefaultChecked = false;
  bool SupportModel = false;
  bool CanRestart = false;
  // The model the page configures the tool with ("" leaves it to the
  // writer), whether a configure's model lands in the tool's files, the
  // name of the tool's mark, and whether it sends through the gateway.
  std::string DefaultModel;
  bool TakesModelChoice = false;
  std::string Logo;
  bool FeedsGateway = false;
  // The files an undo would change; empty when the program has not
  // configured the tool (or its configure was undone).
  std::vector<std::string> RestoreFiles;
  // Set by a configure or undo whose files were written but whose restart
  // of the tool failed: why it failed. The write itself succeeded.
  std::string RestartError;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("id", &AppConfigStatus::ID),
        field("name", &AppConfigStatus::Name),
        field("category", &AppConfigStatus::Category),
        field("description", &AppConfigStatus::Description),
        field("config_path", &AppConfigStatus::ConfigPath),
        field("exists", &AppConfigStatus::Exists),
        field("detected", &AppConfigStatus::Detected),
        field("check_status", &AppConfigStatus::CheckStatus),
        field("check_message", &AppConfigStatus::CheckMessage),
        field("default_checked", &AppConfigStatus::DefaultChecked),
        field("support_model", &AppConfigStatus::SupportModel),
        field("can_restart", &AppConfigStatus::CanRestart),
        field("default_model", &AppConfigStatus::DefaultModel, Omit::Empty),
        field("takes_model_choice", &AppConfigStatus::TakesModelChoice, Omit::Empty),
        field("logo", &AppConfigStatus::Logo, Omit::Empty),
        field("feeds_gateway", &AppConfigStatus::FeedsGateway, Omit::Empty),
        field("restore_files", &AppConfigStatus::RestoreFiles, Omit::Empty),
        field("restart_error", &AppConfigStatus::RestartError, Omit::Empty),
    };
  }
};

}  // namespace qv
