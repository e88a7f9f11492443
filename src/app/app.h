// The application object: one per process, the only object the page talks
// to. Each bound operation forwards to the relay client, the configurator,
// the process control, the gateway, the updater or the shell.
//
// Every bound operation is reached through the operation table
// (app/operations.h); their bodies live next to the module they forward to:
// app.cpp (session and shell), app_relay.cpp, app_configurator.cpp,
// app_updater.cpp, app_gateway.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

class Client;
class Engine;
struct SessionState;
struct AuthResult;
struct KeyUsageSummary;
struct UserProfile;
struct APIKeyItem;
struct UsageLogItem;
struct UsageQuery;
struct UsageQueryResult;
struct GroupInfo;
struct ModelPlazaData;
struct RedeemResult;
struct PublicSettings;
struct SubscriptionItem;
struct Announcement;
struct UsageStats;
struct AppConfigStatus;
struct Tool;
struct ConnectionTestResult;
struct UpdateCheckResult;
struct SupportDefaults;
struct GatewayState;
struct UpdateOutcome;

inline constexpr const char* kAppVersion = settings::kAppVersion;

class App {
 public:
  App(Platform& platform, std::unique_ptr<Client> api, std::unique_ptr<Engine> conf);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Called by the host once the window (or serve transport) exists and before
  // the page loads: keeps the shell handle and, when Claude Desktop is
  // configured and no gateway answers, starts the background gateway (from a
  // task of its own). Returns at once.
  void startup(Shell* shell);

  // The shell handle; nullptr until startup (the command-line transport sets
  // one that prints events).
  Shell* ctx() const { return ctx_.load(); }
  void setShell(Shell* shell) { ctx_.store(shell); }

  Platform& platform() { return platform_; }
  Client& api() { return *api_; }
  Engine& conf() { return *conf_; }

  // Session and shell.
  SessionState GetSession();
  Status Logout();
  Status SelectAPIKey(std::string key);
  std::string GetAppVersion();
  void OpenExternalURL(std::string url);

  // The low-balance alert's threshold in the relay's money (0: off), kept in
  // the data folder (app/low_balance.h).
  double GetLowBalanceThreshold();
  Status SetLowBalanceThreshold(double threshold);
  // Whether the note on what a connection test costs was shown (the first
  // test ran), kept in the data folder.
  bool GetConnectionTestNoteSeen();
  Status MarkConnectionTestNoteSeen();

  // Relay account.
  Result<AuthResult> Login(std::string baseURL, std::string email, std::string password);
  Result<AuthResult> Login2FA(std::string baseURL, std::string tempToken, std::string code);
  Result<PublicSettings> GetPublicSettings(std::string baseURL);
  Result<KeyUsageSummary> LoginWithKey(std::string baseURL, std::string apiKey);
  Result<KeyUsageSummary> GetKeyUsageSummary();
  Result<UserProfile> GetProfile();
  // List results are null to the page when the relay sends no items.
  Result<std::optional<std::vector<APIKeyItem>>> ListAPIKeys();
  Result<std::optional<std::vector<UsageLogItem>>> ListUsageLogs(std::int64_t count);
  Result<UsageQueryResult> QueryUsage(UsageQuery query);
  Result<std::optional<std::vector<GroupInfo>>> ListAvailableGroups();
  Result<ModelPlazaData> GetModelPlaza();
  Result<RedeemResult> RedeemCode(std::string code);
  Result<APIKeyItem> CreateAPIKey(std::string name, std::int64_t groupID);
  Status DeleteAPIKey(std::int64_t keyID);
  Status ChangePassword(std::string oldPassword, std::string newPassword);
  Result<APIKeyItem> UpdateAPIKey(std::int64_t keyID, Json fields);
  // Null to the page when the relay has no such endpoint.
  Result<std::optional<std::vector<SubscriptionItem>>> GetSubscriptions();
  Result<std::optional<std::vector<Announcement>>> ListAnnouncements();
  Status MarkAnnouncementRead(std::int64_t announcementID);
  Result<std::optional<UsageStats>> GetUsageStats(std::string startDate, std::string endDate);

  // Tool configurator and process control.
  std::vector<AppConfigStatus> ScanApps();
  Result<AppConfigStatus> CheckApp(std::string appID);
  Result<AppConfigStatus> ChooseAppConfigFile(std::string appID);
  Result<AppConfigStatus> ConfigureApp(std::string appID, std::string modelName, bool restart);
  std::string BuildDiagnosticReport();
  Status RestartApp(std::string appID);
  // Puts the tool's files back the way the user had them before the first
  // configure, keeping what the user changed since; stops the tool first
  // and restarts it when asked, as a configure does.
  Result<AppConfigStatus> RestoreApp(std::string appID, bool restart);
  // "检测": sends the one small request the configured tool would send, with
  // its address, key, model and protocol read back from its files, and says
  // in plain words why it failed and what fixes it. At most 20 seconds.
  // Fails only for an id that is not in the catalogue ("未知应用 ID: %s").
  Result<ConnectionTestResult> TestAppConnection(std::string appID);
  // The same for every configured tool at once, in catalogue order.
  std::vector<ConnectionTestResult> TestAllConnections();

  // The background gateway of Claude Desktop (app_gateway.cpp).
  GatewayState GetGatewayState();
  // Starts it when Claude Desktop is configured and none answers.
  Result<GatewayState> StartGateway();
  Result<GatewayState> SetGatewayAutostart(bool enabled);

  // Remote configuration and self-update.
  std::string GetRemoteConfigURL();
  // The built-in support texts and banner, which the page asks for first,
  // before any update check has answered.
  SupportDefaults GetSupportDefaults();
  UpdateCheckResult CheckRemoteConfig();
  Status StartSelfUpdate(std::string downloadURL, std::string expectedSHA256);
  // The failure of the last self-update's hand-over ("更新失败：…，已恢复原版本"),
  // once; "" when there is none.
  std::string TakeUpdateOutcome();
  // The same failure with the version it tried, left in place until the
  // page has shown it and calls DismissUpdateOutcome.
  UpdateOutcome GetUpdateOutcome();
  void DismissUpdateOutcome();

  // The address the local gateway serves Claude Desktop on, which may receive
  // the key besides the relay. Tests point it at a port of their own.
  std::string gatewayOrigin() const;
  void setGatewayOrigin(std::string origin);

 private:
  ConnectionTestResult runConnectionTest(const Tool& def);
  // The latest test of each tool as lines of the diagnostic report; "" when
  // nothing was tested in this run.
  std::string connectionTestReport();

  Platform& platform_;
  std::atomic<Shell*> ctx_{nullptr};
  std::unique_ptr<Client> api_;
  std::unique_ptr<Engine> conf_;
  mutable std::mutex testsMu_;
  std::map<std::string, std::string> lastTests_;  // tool id -> report lines
  std::string gatewayOrigin_;
  // The newest version the last update check offered: what a self-update
  // started afterwards installs.
  std::string offeredVersion_;
};

// Creates the relay client (loading "session.json") and the configurator
// (loading "app_paths.json"), then the App. Load failures are ignored.
std::unique_ptr<App> NewApp(Platform& platform);

}  // namespace qv
