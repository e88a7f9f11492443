#include "platform/local_time.h"

#include <windows.h>

#include <cwchar>

namespace qv {

std::tm localTime(std::time_t when) {
  std::tm local{};
  if (::localtime_s(&local, &when) != 0) return std::tm{};
  return local;
}

std::string localTimeZoneName() {
  // Windows names its zones itself ("China Standard Time"); the common ones
  // map to their IANA names as the Unicode CLDR table gives them for the
  // zone's main territory. Others stay unnamed: the relay then reads dates
  // in its own zone, as it always did.
  static const struct {
    const wchar_t* windows;
    const char* iana;
  } kZones[] = {
      {L"China Standard Time", "Asia/Shanghai"},
      {L"Taipei Standard Time", "Asia/Taipei"},
      {L"Tokyo Standard Time", "Asia/Tokyo"},
      {L"Korea Standard Time", "Asia/Seoul"},
      {L"Singapore Standard Time", "Asia/Singapore"},
      {L"SE Asia Standard Time", "Asia/Bangkok"},
      {L"India Standard Time", "Asia/Calcutta"},
      {L"Arabian Standard Time", "Asia/Dubai"},
      {L"Russian Standard Time", "Europe/Moscow"},
      {L"UTC", "Etc/UTC"},
      {L"GMT Standard Time", "Europe/London"},
      {L"W. Europe Standard Time", "Europe/Berlin"},
      {L"Romance Standard Time", "Europe/Paris"},
      {L"Central Europe Standard Time", "Europe/Budapest"},
      {L"Central European Standard Time", "Europe/Warsaw"},
      {L"E. Europe Standard Time", "Europe/Chisinau"},
      {L"FLE Standard Time", "Europe/Kiev"},
      {L"Eastern Standard Time", "America/New_York"},
      {L"Central Standard Time", "America/Chicago"},
      {L"Mountain Standard Time", "America/Denver"},
      {L"Pacific Standard Time", "America/Los_Angeles"},
      {L"Alaskan Standard Time", "America/Anchorage"},
      {L"Hawaiian Standard Time", "Pacific/Honolulu"},
      {L"AUS Eastern Standard Time", "Australia/Sydney"},
      {L"W. Australia Standard Time", "Australia/Perth"},
      {L"New Zealand Standard Time", "Pacific/Auckland"},
  };
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  if (GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) return "";
  for (const auto& zone : kZones) {
    if (std::wcscmp(info.TimeZoneKeyName, zone.windows) == 0) return zone.iana;
  }
  return "";
}

}  // namespace qv
