/*
 * Fills one update record in two layers: built-in defaults first, then the fetched document over
 * them. A failed fetch returns early with the defaults and the reason, so versions are compared
 * only after a document was read.
 */
#include "updater/update_check.h"

#include "app/settings.h"
#include "support/strings.h"
#include "updater/version.h"

namespace qv {

namespace {

constexpr const char* kCurrentVersion = settings::kAppVersion;

// Blank banner texts keep the built-in ones; "enabled" is always the
// document's, so a document can switch the banner off.
PromoConfig mergePromo(const PromoConfig& remote) {
  PromoConfig p = DefaultPromoConfig();
  p.Enabled = remote.Enabled;
  for (auto member : {&PromoConfig::Title, &PromoConfig::Description, &PromoConfig::ButtonText,
                      &PromoConfig::TargetTab}) {
    // Trimming only decides whether the text counts as blank; the text itself is copied with its
    // surrounding blanks.
    if (!trimSpace(remote.*member).empty()) p.*member = remote.*member;
  }
  return p;
}

}  // namespace

UpdateCheckResult CheckForUpdate(const std::string& url) {
  UpdateCheckResult r;
  r.CurrentVersion = kCurrentVersion;
  r.LatestVersion = kCurrentVersion;
  r.Platform = "windows";
  r.SupportsAutoUpdate = true;
  r.Support = DefaultSupportConfig();
  r.Promo = DefaultPromoConfig();

  auto config = FetchRemoteConfig(url);
  if (!config) {
    r.ErrorMessage = config.error();
    return r;
  }
  r.ConfigLoaded = true;
  r.Support = mergeSupportConfig(r.Support, config->Support);
  if (config->Promo) r.Promo = mergePromo(*config->Promo);

  const VersionConfig& v = config->Version;
  std::string latest = trimSpace(v.Latest);
  std::string minimum = trimSpace(v.MinSupported);
  // A blank latest leaves LatestVersion equal to the current version, and HasUpdate below stays
  // false.
  if (!latest.empty()) r.LatestVersion = latest;
  r.MinSupported = minimum;
  r.DownloadURL = trimSpace(v.DownloadURL);
  r.SHA256 = trimSpace(v.SHA256);
  r.Changelog = trimSpace(v.Changelog);
  r.HasUpdate = !latest.empty() && compareSemver(kCurrentVersion, latest) < 0;
  // A minimum above the current version forces nothing by itself: without a newer latest,
  // HasUpdate is false and so is this.
  r.ForceUpdate =
      r.HasUpdate && (v.Force || (!minimum.empty() && compareSemver(kCurrentVersion, minimum) < 0));
  return r;
}

}  // namespace qv
