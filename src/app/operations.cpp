#include "app/operations.h"

#include <functional>
#include <map>
#include <type_traits>
#include <utility>

#include "app/app.h"
#include "configurator/connection_check.h"
#include "configurator/status.h"
#include "gateway/background_gateway.h"
#include "relay/records.h"
#include "relay/session_state.h"
#include "support/json.h"
#include "updater/handover.h"
#include "updater/update_check.h"

namespace qv {

namespace {

using Handler = std::function<OperationOutcome(App&, const Json&)>;

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<std::expected<T, std::string>> : std::true_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// A value that is already Json is written out directly; other types go through toJSON first.
template <class T>
std::string encodeResult(const T& value) {
  if constexpr (std::is_same_v<T, Json>) return encodeJSON(value);
  else return encodeJSON(toJSON(value));
}

template <class R>
OperationOutcome finish(R&& r) {
  using T = std::decay_t<R>;
  if constexpr (IsResult<T>::value) {
    if (!r) return {OperationOutcome::Kind::Failed, r.error()};
    // Decided at compile time, because a void result has no value to dereference or encode.
    if constexpr (std::is_void_v<typename T::value_type>) return {OperationOutcome::Kind::Ok, "null"};
    else return {OperationOutcome::Kind::Ok, encodeResult(*r)};
  } else {
    return {OperationOutcome::Kind::Ok, encodeResult(r)};
  }
}

// Wraps a member function of App: checks the argument count, decodes each
// argument into its parameter type, calls, and encodes the outcome.
template <class R, class... Args>
Handler bindOperation(R (App::*method)(Args...)) {
  return [method](App& app, const Json& args) -> OperationOutcome {
    constexpr std::size_t n = sizeof...(Args);
    // For CreateAPIKey, which takes a name and a group, the array ["a"] stops here with "expects 2
    // argument(s), got 1".
    if (args.size() != n) {
      return {OperationOutcome::Kind::BadArguments,
              "expects " + std::to_string(n) + " argument(s), got " + std::to_string(args.size())};
    }
    // Decayed types give each parameter its own storage, even one declared as a const reference.
    // They must be default-constructible, since decoding fills them in afterwards.
    std::tuple<std::decay_t<Args>...> values;
    std::string error;
    // The comma fold runs from left to right and skips decoding once an error is set. If the
    // second of three arguments is bad, its error is the one reported and the third is never
    // looked at.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((error.empty() ? [&] {
         auto r = fromJSON(args[I], std::get<I>(values), "argument " + std::to_string(I + 1));
         if (!r) error = r.error();
       }()
                      : void()),
       ...);
    }(std::index_sequence_for<Args...>{});
    if (!error.empty()) return {OperationOutcome::Kind::BadArguments, error};
    // A method returning void has nothing to hand to finish, so it gets its own branch and always
    // counts as Ok.
    if constexpr (std::is_void_v<R>) {
      std::apply([&](auto&... a) { (app.*method)(std::move(a)...); }, values);
      return {OperationOutcome::Kind::Ok, "null"};
    } else {
      // The decoded values are used for this one call only, so they can be moved into the
      // parameters.
      return finish(std::apply([&](auto&... a) { return (app.*method)(std::move(a)...); }, values));
    }
  };
}

const std::map<std::string, Handler, std::less<>>& table() {
  static const std::map<std::string, Handler, std::less<>> ops = {
      {"GetSession", bindOperation(&App::GetSession)},
      {"Logout", bindOperation(&App::Logout)},
      {"SelectAPIKey", bindOperation(&App::SelectAPIKey)},
      {"GetAppVersion", bindOperation(&App::GetAppVersion)},
      {"TakeUpdateOutcome", bindOperation(&App::TakeUpdateOutcome)},
      {"GetUpdateOutcome", bindOperation(&App::GetUpdateOutcome)},
      {"DismissUpdateOutcome", bindOperation(&App::DismissUpdateOutcome)},
      {"OpenExternalURL", bindOperation(&App::OpenExternalURL)},
      {"GetLowBalanceThreshold", bindOperation(&App::GetLowBalanceThreshold)},
      {"SetLowBalanceThreshold", bindOperation(&App::SetLowBalanceThreshold)},
      {"GetConnectionTestNoteSeen", bindOperation(&App::GetConnectionTestNoteSeen)},
      {"MarkConnectionTestNoteSeen", bindOperation(&App::MarkConnectionTestNoteSeen)},
      {"Login", bindOperation(&App::Login)},
      {"Login2FA", bindOperation(&App::Login2FA)},
      {"GetPublicSettings", bindOperation(&App::GetPublicSettings)},
      {"LoginWithKey", bindOperation(&App::LoginWithKey)},
      {"GetKeyUsageSummary", bindOperation(&App::GetKeyUsageSummary)},
      {"GetProfile", bindOperation(&App::GetProfile)},
      {"ListAPIKeys", bindOperation(&App::ListAPIKeys)},
      {"ListUsageLogs", bindOperation(&App::ListUsageLogs)},
      {"QueryUsage", bindOperation(&App::QueryUsage)},
      {"ListAvailableGroups", bindOperation(&App::ListAvailableGroups)},
      {"GetModelPlaza", bindOperation(&App::GetModelPlaza)},
      {"RedeemCode", bindOperation(&App::RedeemCode)},
      {"CreateAPIKey", bindOperation(&App::CreateAPIKey)},
      {"DeleteAPIKey", bindOperation(&App::DeleteAPIKey)},
      {"ChangePassword", bindOperation(&App::ChangePassword)},
      {"UpdateAPIKey", bindOperation(&App::UpdateAPIKey)},
      {"GetSubscriptions", bindOperation(&App::GetSubscriptions)},
      {"ListAnnouncements", bindOperation(&App::ListAnnouncements)},
      {"MarkAnnouncementRead", bindOperation(&App::MarkAnnouncementRead)},
      {"GetUsageStats", bindOperation(&App::GetUsageStats)},
      {"ScanApps", bindOperation(&App::ScanApps)},
      {"CheckApp", bindOperation(&App::CheckApp)},
      {"ChooseAppConfigFile", bindOperation(&App::ChooseAppConfigFile)},
      {"ConfigureApp", bindOperation(&App::ConfigureApp)},
      {"BuildDiagnosticReport", bindOperation(&App::BuildDiagnosticReport)},
      {"RestartApp", bindOperation(&App::RestartApp)},
      {"RestoreApp", bindOperation(&App::RestoreApp)},
      {"TestAppConnection", bindOperation(&App::TestAppConnection)},
      {"TestAllConnections", bindOperation(&App::TestAllConnections)},
      {"GetGatewayState", bindOperation(&App::GetGatewayState)},
      {"StartGateway", bindOperation(&App::StartGateway)},
      {"SetGatewayAutostart", bindOperation(&App::SetGatewayAutostart)},
      {"GetRemoteConfigURL", bindOperation(&App::GetRemoteConfigURL)},
      {"GetSupportDefaults", bindOperation(&App::GetSupportDefaults)},
      {"CheckRemoteConfig", bindOperation(&App::CheckRemoteConfig)},
      {"StartSelfUpdate", bindOperation(&App::StartSelfUpdate)},
  };
  return ops;
}

}  // namespace

// The name is checked before the arguments, so an unknown name with malformed JSON is reported as
// an unknown operation.
OperationOutcome callOperation(App& app, std::string_view name, std::string_view argsJSON) {
  const auto& ops = table();
  auto it = ops.find(name);
  if (it == ops.end()) return {OperationOutcome::Kind::UnknownOperation, "unknown operation: " + std::string(name)};
  // Empty text leaves this empty array in place, which suits operations without parameters; others
  // answer with the count error.
  Json args = Json::array();
  if (!argsJSON.empty()) {
    auto parsed = parseJSON(argsJSON);
    if (!parsed) return {OperationOutcome::Kind::BadArguments, "arguments are not JSON: " + parsed.error()};
    // Handlers index the arguments by position, so an object or a bare value must be refused here.
    if (!parsed->is_array()) return {OperationOutcome::Kind::BadArguments, "arguments must be a JSON array"};
    args = std::move(*parsed);
  }
  return it->second(app, args);
}

std::vector<std::string> operationNames() {
  std::vector<std::string> names;
  // Walking the map yields the names in key order, so no separate sort is needed.
  for (const auto& [name, _] : table()) names.push_back(name);
  return names;
}

}  // namespace qv
