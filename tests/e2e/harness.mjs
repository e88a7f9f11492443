// What the browser tests stand on: a temporary home folder with fake tool
// installations, the real executable in serve mode, and Debian's Chromium
// driven by playwright-core (from the page's own node_modules).
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const artifactDir = join(repoRoot, 'test-artifacts', 'e2e');

const { chromium } = createRequire(join(repoRoot, 'frontend', 'package.json'))('playwright-core');

// The executable under test: build/qorvane-assistant, or QV_ASSISTANT.
export function assistantPath() {
  return process.env.QV_ASSISTANT || join(repoRoot, 'build', 'qorvane-assistant');
}

// Its test twin, whose remote configuration address comes from
// QV_E2E_REMOTE_CONFIG_URL: build/qorvane-assistant-e2e, or QV_ASSISTANT_E2E.
export function assistantTwinPath() {
  return process.env.QV_ASSISTANT_E2E || join(repoRoot, 'build', 'qorvane-assistant-e2e');
}

const browserPath = process.env.QV_CHROMIUM || '/usr/bin/chromium';

export function prerequisitesMissing() {
  if (!existsSync(assistantPath())) return `no executable at ${assistantPath()} (build it first)`;
  if (!existsSync(browserPath)) return `no browser at ${browserPath}`;
  return '';
}

// A home folder of its own, with Windows-style data folders inside it and a
// "bin" folder on PATH where each named command is a do-nothing executable,
// which is how the program finds command-line tools installed.
export function makeHome(commands = []) {
  const home = mkdtempSync(join(tmpdir(), 'qv-e2e-home-'));
  const bin = join(home, 'bin');
  mkdirSync(bin);
  for (const name of commands) {
    const path = join(bin, name);
    writeFileSync(path, '#!/bin/sh\nexit 0\n');
    chmodSync(path, 0o755);
  }
  const env = {
    HOME: home,
    USERPROFILE: home,
    APPDATA: join(home, 'AppData', 'Roaming'),
    LOCALAPPDATA: join(home, 'AppData', 'Local'),
    ProgramFiles: join(home, 'Program Files'),
    PATH: `${bin}:/usr/bin:/bin`,
    LANG: 'C.UTF-8',
    TMPDIR: tmpdir(),
  };
  return { home, env, remove: () => rmSync(home, { recursive: true, force: true }) };
}

// Starts `qorvane-assistant serve` (any free port) in the given home and
// resolves with the URL it prints (loopback, carrying the run's secret).
export function startAssistant(home, { timeoutMs = 30_000, executable = assistantPath() } = {}) {
  const child = spawn(executable, ['serve'], {
    env: home.env,
    cwd: home.home,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));

  const url = new Promise((resolveURL, reject) => {
    const timer = setTimeout(() => reject(new Error(`serve printed no URL in time; output:\n${output}`)), timeoutMs);
    const look = (chunk) => {
      output += chunk;
      const found = output.match(/https?:\/\/(?:127\.0\.0\.1|localhost|\[::1\]):\d+\/\S*/);
      if (found) {
        clearTimeout(timer);
        resolveURL(found[0]);
      }
    };
    child.stdout.setEncoding('utf8').on('data', look);
    child.stderr.setEncoding('utf8').on('data', look);
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`serve ended (${code ?? signal}) before printing a URL; output:\n${output}`));
    });
  });

  return url.then((address) => ({
    url: address,
    output: () => output,
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  }));
}

// Chromium with a new, empty profile; clipboard access is granted for the
// page's origin so a test can read back what the page copied.
export async function openBrowser(pageURL) {
  const profile = mkdtempSync(join(tmpdir(), 'qv-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    viewport: { width: 1180, height: 780 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(pageURL).origin });
  const page = context.pages()[0] ?? (await context.newPage());
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
  return {
    page,
    consoleLines,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Keeps a picture of the whole page under test-artifacts/e2e/. Scrolled to
// the top first, so the fixed top bar sits where a person sees it.
export async function screenshot(page, name) {
  mkdirSync(artifactDir, { recursive: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(artifactDir, `${name}.png`), fullPage: true });
}
