// The program's build-time setting that the page's sign-in form starts from:
// the relay's default origin. The CMake build hands the same value in through
// the environment; the fallback is CMake's.
const fallbacks = {
  QV_DEFAULT_RELAY_ORIGIN: 'https://relay.example.com',
};

const names = {
  QV_DEFAULT_RELAY_ORIGIN: '__DEFAULT_RELAY_ORIGIN__',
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
