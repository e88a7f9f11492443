// A fake relay that answers as the relay server software really runs:
// access tokens that expire and are revoked by a password change, refresh
// tokens that rotate (the old one stops working the moment a new one is
// issued), the middleware's {"code": "<WORD>", "message"} answers beside the
// handlers' envelope with a "reason", two-step sign-in, the captcha flag, the
// model plaza switched off, usage lines with "total_cost" and no "cost",
// redeem answered with the code's record, subscriptions and announcements.
//
// One account; its state changes as the program's calls change it, and a
// test changes it through the methods below (from any thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "testing/fake_server.h"
#include "support/json.h"

namespace qv::testing {

class LiveRelay : public FakeServer {
 public:
  static constexpr const char* kEmail = "user@example.com";
  static constexpr const char* kPassword = "old-password";
  static constexpr const char* kTotpCode = "123456";

  LiveRelay();

  // Every access token issued so far answers TOKEN_EXPIRED from now on.
  void expireAccessTokens();
  // A password change made elsewhere (the relay's own site): every token of
  // the account is revoked.
  void changePasswordElsewhere(const std::string& newPassword);
  // Refresh tokens stop working (their 30 days are over).
  void expireRefreshTokens();
  // The refresh endpoint waits this long before it answers, so that
  // renewals of several processes overlap.
  void delayRefresh(std::chrono::milliseconds delay);
  // Two-step verification for the account; a captcha for every sign-in.
  void requireTotp(bool on);
  void requireCaptcha(bool on);
  // The plaza, open or not; an open one may want a sign-in.
  void openModelPlaza(bool on, bool requireSignIn = false);

  // A session as a sign-in would have stored it: a valid pair.
  struct Pair {
    std::string accessToken;
    std::string refreshToken;
  };
  Pair issuePair();

  // How many refreshes succeeded, and how many presented a refresh token
  // that was already spent.
  int refreshCount() const;
  int spentRefreshCount() const;
  // Refresh tokens the program revoked by signing out.
  std::set<std::string> loggedOut() const;
  // Ids of announcements marked read.
  std::set<std::int64_t> readAnnouncements() const;

 private:
  enum class Token { Valid, Expired, Revoked, Unknown };
  Token checkAccess(const std::string& token) const;  // callers hold mu_
  Json loginAnswerLocked();
  bool authorize(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mu_;
  int version_ = 1;
  int next_ = 1;
  std::string password_ = kPassword;
  bool totp_ = false;
  bool captcha_ = false;
  bool plaza_ = false;
  bool plazaSignIn_ = false;
  std::chrono::milliseconds refreshDelay_{0};
  // token -> the version it was issued at; expired ones in expired_.
  std::map<std::string, int> access_;
  std::set<std::string> expired_;
  std::map<std::string, int> refresh_;  // live refresh tokens
  std::set<std::string> spent_;
  std::set<std::string> loggedOut_;
  std::set<std::string> tempTokens_;
  std::set<std::int64_t> read_;
  int refreshes_ = 0;
  int spentRefreshes_ = 0;
  std::string keyStatus_ = "active";
  std::string keyName_ = "main";
};

}  // namespace qv::testing
