// The program's build-time settings that the page shows too: the relay's
// default origin and the default support contacts. The CMake build hands
// the same values in through the environment; the fallbacks are CMake's.
const fallbacks = {
  QV_DEFAULT_RELAY_ORIGIN: 'https://relay.example.com',
  QV_QR_IMAGE_HOST: 'static.example.com',
  QV_QQ_GROUP_NUMBER: '000000000',
  QV_QQ_PERSONAL_NUMBER: '000000000',
  QV_WECHAT_ID: 'qorvane-support',
};

const names = {
  QV_DEFAULT_RELAY_ORIGIN: '__DEFAULT_RELAY_ORIGIN__',
  QV_QR_IMAGE_HOST: '__QR_IMAGE_HOST__',
  QV_QQ_GROUP_NUMBER: '__QQ_GROUP_NUMBER__',
  QV_QQ_PERSONAL_NUMBER: '__QQ_PERSONAL_NUMBER__',
  QV_WECHAT_ID: '__WECHAT_ID__',
};

// `fromEnvironment` false gives the fallbacks alone, so unit tests do not
// depend on how the machine's build was configured.
export function buildDefines(fromEnvironment = true) {
  const defines = {};
  for (const [variable, constant] of Object.entries(names)) {
    const value = (fromEnvironment && process.env[variable]) || fallbacks[variable];
    defines[constant] = JSON.stringify(value);
  }
  return defines;
}
