#include "testing/live_relay.h"

#include <regex>
#include <thread>

namespace qv::testing {

namespace {

void send(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(encodeJSON(body), "application/json");
}

// A handler's success: code 0, message "success", "data" only when given.
void ok(httplib::Response& res, const Json& data = nullptr) {
  Json body = {{"code", 0}, {"message", "success"}};
  if (!data.is_null()) body["data"] = data;
  send(res, 200, body);
}

// A handler's failure: "code" is the status, "reason" a word.
void refuse(httplib::Response& res, int status, const std::string& message, const std::string& reason = "") {
  Json body = {{"code", status}, {"message", message}};
  if (!reason.empty()) body["reason"] = reason;
  send(res, status, body);
}

// A middleware's failure: a text code and no envelope.
void middleware(httplib::Response& res, int status, const std::string& word, const std::string& message) {
  send(res, status, Json{{"code", word}, {"message", message}});
}

std::string bearer(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  return header.starts_with("Bearer ") ? header.substr(7) : "";
}

Json bodyOf(const httplib::Request& req) {
  auto parsed = parseJSON(req.body);
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

std::string text(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

const Json kGroup = {{"id", 3}, {"name", "Claude 专线"}, {"platform", "anthropic"}, {"rate_multiplier", 1},
                     {"description", ""}, {"status", "active"}};

// Usage lines as the relay writes them: "total_cost" and "actual_cost", no
// "cost" and no "total_tokens"; the second line's timings are null.
Json usageLines() {
  Json lines = Json::array();
  for (int i = 0; i < 2; ++i) {
    lines.push_back({{"id", 100 + i},
                     {"user_id", 1},
                     {"api_key_id", 11},
                     {"group_id", 3},
                     {"model", "claude-sonnet-4-5"},
                     {"input_tokens", 1000},
                     {"output_tokens", 200},
                     {"cache_creation_tokens", 30},
                     {"cache_read_tokens", 4000},
                     {"input_cost", 0.003},
                     {"output_cost", 0.003},
                     {"cache_creation_cost", 0.0001},
                     {"cache_read_cost", 0.0012},
                     {"total_cost", 0.0073},
                     {"actual_cost", 0.0058},
                     {"rate_multiplier", 0.8},
                     {"stream", true},
                     {"duration_ms", i == 0 ? Json(2500) : Json(nullptr)},
                     {"first_token_ms", i == 0 ? Json(640) : Json(nullptr)},
                     {"created_at", "2026-12-31T08:00:00+08:00"}});
  }
  return lines;
}

// "/v1/usage" in its three shapes, by key.
Json keyUsage(const std::string& key, int& status) {
  status = 200;
  const Json usage = {{"today", {{"requests", 3}, {"cost", 0.2}}}, {"total", {{"requests", 9}, {"cost", 1.5}}},
                      {"average_duration_ms", 900}, {"rpm", 0}, {"tpm", 0}};
  if (key == "sk-wallet") {
    return {{"mode", "unrestricted"}, {"isValid", true}, {"planName", "钱包余额"}, {"remaining", 8.25},
            {"unit", "USD"}, {"balance", 8.25}, {"usage", usage}, {"model_stats", Json::array()}};
  }
  if (key == "sk-sub-unlimited") {
    return {{"mode", "unrestricted"}, {"isValid", true}, {"planName", "Claude 专线"}, {"remaining", -1},
            {"unit", "USD"}, {"subscription", {{"daily_usage_usd", 1}}}, {"expires_at", "2027-01-30T00:00:00Z"},
            {"days_until_expiry", 30}, {"usage", usage}};
  }
  if (key == "sk-sub-none") {
    return {{"mode", "unrestricted"}, {"isValid", true}, {"planName", "Claude 专线"}, {"unit", "USD"},
            {"usage", usage}};
  }
  if (key == "sk-rate-only") {
    return {{"mode", "quota_limited"},
            {"isValid", true},
            {"status", "active"},
            {"rate_limits", {{{"window", "5h"}, {"limit", 10}, {"used", 2}, {"remaining", 8}}}},
            {"usage", usage}};
  }
  if (key == "sk-no-group") {
    status = 403;
    return {{"code", "API_KEY_GROUP_REQUIRED"}, {"message", "API key is not assigned to any group"}};
  }
  status = 401;
  return {{"code", "INVALID_API_KEY"}, {"message", "Invalid API key"}};
}

}  // namespace

LiveRelay::LiveRelay() {
  auto& s = server();

  s.Get("/api/v1/settings/public", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    ok(res, {{"turnstile_enabled", captcha_},
             {"turnstile_site_key", captcha_ ? "0x4AAAAAAA" : ""},
             {"totp_enabled", true},
             {"site_name", "Live Relay"},
             {"api_base_url", ""},
             {"version", "0.1.90"},
             {"model_plaza_enabled", plaza_},
             {"model_plaza_require_auth", plazaSignIn_}});
  });

  s.Post("/api/v1/auth/login", [this](const httplib::Request& req, httplib::Response& res) {
    const Json body = bodyOf(req);
    std::lock_guard lock(mu_);
    if (captcha_ && text(body, "turnstile_token").empty()) {
      return refuse(res, 400, "turnstile verification failed", "TURNSTILE_VERIFICATION_FAILED");
    }
    if (text(body, "email").find('@') == std::string::npos) {
      return refuse(res, 400, "Key: 'LoginRequest.Email' Error:Field validation for 'Email' failed on the 'email' tag");
    }
    if (text(body, "email") != kEmail || text(body, "password") != password_) {
      return refuse(res, 401, "invalid email or password", "INVALID_CREDENTIALS");
    }
    if (totp_) {
      const std::string temp = "temp-" + std::to_string(next_++);
      tempTokens_.insert(temp);
      return ok(res, {{"requires_2fa", true}, {"temp_token", temp}, {"user_email_masked", "u***@example.com"}});
    }
    ok(res, loginAnswerLocked());
  });

  s.Post("/api/v1/auth/login/2fa", [this](const httplib::Request& req, httplib::Response& res) {
    const Json body = bodyOf(req);
    std::lock_guard lock(mu_);
    if (!tempTokens_.contains(text(body, "temp_token"))) return refuse(res, 400, "Invalid or expired 2FA session");
    if (text(body, "totp_code") != kTotpCode) return refuse(res, 400, "invalid totp code", "TOTP_INVALID_CODE");
    tempTokens_.erase(text(body, "temp_token"));
    ok(res, loginAnswerLocked());
  });

  s.Post("/api/v1/auth/refresh", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string presented = text(bodyOf(req), "refresh_token");
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mu_);
      delay = refreshDelay_;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(mu_);
    if (spent_.contains(presented)) {
      ++spentRefreshes_;
      return refuse(res, 401, "invalid refresh token", "REFRESH_TOKEN_INVALID");
    }
    auto live = refresh_.find(presented);
    if (live == refresh_.end()) return refuse(res, 401, "invalid refresh token", "REFRESH_TOKEN_INVALID");
    if (live->second != version_) return refuse(res, 401, "token has been revoked", "TOKEN_REVOKED");
    // Rotation: the presented token is spent the moment a new one exists.
    refresh_.erase(live);
    spent_.insert(presented);
    ++refreshes_;
    const std::string accessToken = "at-" + std::to_string(next_);
    const std::string refreshToken = "rt-" + std::to_string(next_++);
    access_[accessToken] = version_;
    refresh_[refreshToken] = version_;
    ok(res, {{"access_token", accessToken}, {"refresh_token", refreshToken}, {"expires_in", 86400},
             {"token_type", "Bearer"}});
  });

  s.Post("/api/v1/auth/logout", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string presented = text(bodyOf(req), "refresh_token");
    std::lock_guard lock(mu_);
    loggedOut_.insert(presented);
    refresh_.erase(presented);
    ok(res);
  });

  s.Get("/api/v1/model-plaza", [this](const httplib::Request& req, httplib::Response& res) {
    bool wantsSignIn;
    {
      std::lock_guard lock(mu_);
      if (!plaza_) return refuse(res, 404, "Model plaza is not enabled");
      wantsSignIn = plazaSignIn_;
    }
    if (wantsSignIn && !authorize(req, res)) return;
    Json group = kGroup;
    group["models"] = Json::array({{{"name", "claude-sonnet-4-5"}, {"platform", "anthropic"}, {"pricing", nullptr}}});
    ok(res, {{"description", ""}, {"groups", Json::array({group})}});
  });

  s.Get("/api/v1/user/profile", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    ok(res, {{"id", 1}, {"email", kEmail}, {"username", "user"}, {"balance", 0}, {"status", "active"},
             {"concurrency", 3}});
  });

  s.Get("/api/v1/keys", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    std::lock_guard lock(mu_);
    Json key = {{"id", 11},         {"name", keyName_},      {"key", "sk-live-1"},       {"status", keyStatus_},
                {"group_id", 3},    {"group", kGroup},       {"quota", 0},               {"quota_used", 0},
                {"expires_at", nullptr}, {"rate_limit_5h", 0}, {"last_used_at", nullptr}};
    ok(res, {{"items", Json::array({key})}, {"total", 1}, {"page", 1}, {"page_size", 100}, {"pages", 1}});
  });

  s.Put(R"(/api/v1/keys/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    if (req.matches[1] != "11") return refuse(res, 404, "api key not found", "API_KEY_NOT_FOUND");
    const Json body = bodyOf(req);
    std::lock_guard lock(mu_);
    if (body.contains("name")) keyName_ = text(body, "name");
    if (body.contains("status")) keyStatus_ = text(body, "status");
    ok(res, {{"id", 11}, {"name", keyName_}, {"key", "sk-live-1"}, {"status", keyStatus_}, {"group_id", 3},
             {"quota", 0}, {"quota_used", 0}, {"expires_at", nullptr}});
  });

  s.Get("/api/v1/usage", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    ok(res, {{"items", usageLines()}, {"total", 2}, {"page", 1}, {"page_size", 50}, {"pages", 1}});
  });

  s.Get("/api/v1/usage/stats", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    ok(res, {{"total_requests", 120},
             {"total_input_tokens", 90000},
             {"total_output_tokens", 20000},
             {"total_cache_tokens", 400000},
             {"total_tokens", 510000},
             {"total_cost", 12.5},
             {"total_actual_cost", 10},
             {"average_duration_ms", 812.5}});
  });

  s.Get("/api/v1/groups/available", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    ok(res, Json::array({kGroup}));
  });

  s.Post("/api/v1/redeem", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    const std::string code = text(bodyOf(req), "code");
    Json record = {{"id", 1},           {"code", code},     {"status", "used"}, {"used_by", 1},
                   {"used_at", "2026-12-31T10:00:00Z"}, {"created_at", "2026-12-01T10:00:00Z"},
                   {"group_id", nullptr}, {"validity_days", 0}};
    if (code == "BAL-5") {
      record["type"] = "balance";
      record["value"] = 5;
    } else if (code == "CONC-2") {
      record["type"] = "concurrency";
      record["value"] = 2;
    } else if (code == "SUB-30") {
      record["type"] = "subscription";
      record["value"] = 0;
      record["group_id"] = 3;
      record["validity_days"] = 30;
    } else if (code == "USED") {
      return refuse(res, 409, "redeem code already used", "REDEEM_CODE_USED");
    } else {
      return refuse(res, 404, "redeem code not found", "REDEEM_CODE_NOT_FOUND");
    }
    ok(res, record);
  });

  s.Put("/api/v1/user/password", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    const Json body = bodyOf(req);
    std::lock_guard lock(mu_);
    if (text(body, "old_password") != password_) {
      return refuse(res, 400, "current password is incorrect", "PASSWORD_INCORRECT");
    }
    password_ = text(body, "new_password");
    ++version_;  // every token of the user is revoked
    ok(res);
  });

  s.Get("/api/v1/subscriptions/active", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    ok(res, Json::array({{{"id", 21},
                          {"group_id", 3},
                          {"group", kGroup},
                          {"starts_at", "2026-12-01T00:00:00Z"},
                          {"expires_at", "2027-01-01T00:00:00Z"},
                          {"status", "active"},
                          {"daily_usage_usd", 7.7},
                          {"weekly_usage_usd", 20},
                          {"monthly_usage_usd", 50}}}));
  });

  s.Get("/api/v1/subscriptions/progress", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    const Json window = {{"limit_usd", 20},  {"used_usd", 7.7}, {"remaining_usd", 12.3},
                         {"percentage", 38.5}, {"resets_at", "2027-01-01T00:00:00Z"}, {"resets_in_seconds", 3600}};
    ok(res, Json::array({{{"subscription", {{"id", 21}, {"group_id", 3}}},
                          {"progress",
                           {{"id", 21},
                            {"group_name", "Claude 专线"},
                            {"expires_at", "2027-01-01T00:00:00Z"},
                            {"expires_in_days", 1},
                            {"daily", window}}}}}));
  });

  s.Get("/api/v1/announcements", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    std::lock_guard lock(mu_);
    auto readAt = [this](std::int64_t id) { return read_.contains(id) ? Json("2026-12-31T09:00:00Z") : Json(nullptr); };
    ok(res, Json::array({{{"id", 1},
                          {"title", "春节期间服务安排"},
                          {"content", "除夕当天 20:00 起维护一小时。"},
                          {"notify_mode", "popup"},
                          {"read_at", readAt(1)},
                          {"created_at", "2026-12-30T09:00:00Z"},
                          {"updated_at", "2026-12-30T09:00:00Z"}},
                         {{"id", 2},
                          {"title", "新模型上线"},
                          {"content", "claude-opus-4-5 已可用。"},
                          {"notify_mode", "silent"},
                          {"read_at", readAt(2)},
                          {"created_at", "2026-12-29T09:00:00Z"},
                          {"updated_at", "2026-12-29T09:00:00Z"}}}));
  });

  s.Post(R"(/api/v1/announcements/(\d+)/read)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res)) return;
    std::lock_guard lock(mu_);
    read_.insert(std::stoll(req.matches[1]));
    ok(res);
  });

  s.Get("/v1/usage", [](const httplib::Request& req, httplib::Response& res) {
    int status = 200;
    Json body = keyUsage(bearer(req), status);
    send(res, status, body);
  });
}

Json LiveRelay::loginAnswerLocked() {
  const std::string accessToken = "at-" + std::to_string(next_);
  const std::string refreshToken = "rt-" + std::to_string(next_++);
  access_[accessToken] = version_;
  refresh_[refreshToken] = version_;
  return {{"access_token", accessToken},
          {"refresh_token", refreshToken},
          {"expires_in", 86400},
          {"token_type", "Bearer"},
          {"user", {{"id", 1}, {"email", kEmail}, {"username", "user"}, {"balance", 0}, {"status", "active"}}}};
}

LiveRelay::Pair LiveRelay::issuePair() {
  std::lock_guard lock(mu_);
  const Json answer = loginAnswerLocked();
  return {answer["access_token"].get<std::string>(), answer["refresh_token"].get<std::string>()};
}

LiveRelay::Token LiveRelay::checkAccess(const std::string& token) const {
  auto it = access_.find(token);
  if (it == access_.end()) return Token::Unknown;
  if (it->second != version_) return Token::Revoked;
  if (expired_.contains(token)) return Token::Expired;
  return Token::Valid;
}

bool LiveRelay::authorize(const httplib::Request& req, httplib::Response& res) {
  const std::string token = bearer(req);
  if (token.empty()) {
    middleware(res, 401, "UNAUTHORIZED", "Authorization header is required");
    return false;
  }
  std::lock_guard lock(mu_);
  switch (checkAccess(token)) {
    case Token::Valid:
      return true;
    case Token::Expired:
      middleware(res, 401, "TOKEN_EXPIRED", "Token has expired");
      return false;
    case Token::Revoked:
      middleware(res, 401, "TOKEN_REVOKED", "Token has been revoked");
      return false;
    case Token::Unknown:
      middleware(res, 401, "INVALID_TOKEN", "Invalid token");
      return false;
  }
  return false;
}

void LiveRelay::expireAccessTokens() {
  std::lock_guard lock(mu_);
  for (const auto& [token, _] : access_) expired_.insert(token);
}

void LiveRelay::changePasswordElsewhere(const std::string& newPassword) {
  std::lock_guard lock(mu_);
  password_ = newPassword;
  ++version_;
}

void LiveRelay::expireRefreshTokens() {
  std::lock_guard lock(mu_);
  refresh_.clear();
}

void LiveRelay::delayRefresh(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  refreshDelay_ = delay;
}

void LiveRelay::requireTotp(bool on) {
  std::lock_guard lock(mu_);
  totp_ = on;
}

void LiveRelay::requireCaptcha(bool on) {
  std::lock_guard lock(mu_);
  captcha_ = on;
}

void LiveRelay::openModelPlaza(bool on, bool requireSignIn) {
  std::lock_guard lock(mu_);
  plaza_ = on;
  plazaSignIn_ = requireSignIn;
}

int LiveRelay::refreshCount() const {
  std::lock_guard lock(mu_);
  return refreshes_;
}

int LiveRelay::spentRefreshCount() const {
  std::lock_guard lock(mu_);
  return spentRefreshes_;
}

std::set<std::string> LiveRelay::loggedOut() const {
  std::lock_guard lock(mu_);
  return loggedOut_;
}

std::set<std::int64_t> LiveRelay::readAnnouncements() const {
  std::lock_guard lock(mu_);
  return read_;
}

}  // namespace qv::testing
