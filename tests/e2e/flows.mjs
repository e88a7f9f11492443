// Steps the browser tests share: waiting, toasts, signing in, and one
// running world (home, fake relay, program, browser) per group of tests.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { account, startFakeRelay } from './fake_relay.mjs';
import { makeHome, openBrowser, prerequisitesMissing, startAssistant } from './harness.mjs';

export const waitMs = 20_000;

// A local calendar date as the page writes it: YYYY-MM-DD.
export function localDate(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

// Polls until `check` returns a truthy value; fails with `what` (a text, or
// a function that gives one) otherwise.
export async function eventually(what, check, timeoutMs = waitMs) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      const described = typeof what === 'function' ? what() : what;
      assert.fail(`${described} (last seen: ${last instanceof Error ? last.message.split('\n')[0] : last})`);
    }
    await new Promise((done) => setTimeout(done, 100));
  }
}

export const toastText = (page) => page.locator('.toast').textContent({ timeout: 500 });
export const card = (page, id) => page.locator(`[data-tool-id="${id}"]`);
export const pillOf = (page, id) => card(page, id).locator('.status-pill').textContent({ timeout: 500 });

// Waits for the toast to show `expected`; a failure lists every toast seen
// meanwhile, since a wrong one may already have gone again.
export async function waitForToast(page, expected) {
  const seen = new Set();
  return eventually(
    () => `toast ${expected}; toasts seen: ${[...seen].join(' | ') || 'none'}`,
    async () => {
      const text = await toastText(page);
      seen.add(text);
      return text === expected && text;
    },
  );
}

export async function waitForPill(page, id, label) {
  await eventually(`${id} pill ${label}`, async () => (await pillOf(page, id)) === label);
}

// One running world per test: a home with the given commands installed, the
// fake relay, the program and a browser showing its page.
// `prepare(home, relay)` may set up the home and return options for
// startAssistant (another executable, say) before the program starts.
// `relayOptions` go to startFakeRelay ({ tls: true } for a relay over TLS,
// which only the test twin trusts).
export async function openWorld(commands, prepare = () => ({}), relayOptions = {}) {
  const home = makeHome(commands);
  const relay = await startFakeRelay(relayOptions);
  const assistant = await startAssistant(home, await prepare(home, relay));
  const browser = await openBrowser(assistant.url);
  await browser.page.goto(assistant.url);
  return {
    home,
    relay,
    assistant,
    page: browser.page,
    browser,
    // A test may have restarted the program: the one running now stops.
    async close() {
      await browser.close();
      await this.assistant.stop();
      await relay.close();
      home.remove();
    },
  };
}

// Fills the site address (only offered in key mode) with the fake relay.
export async function pointAtRelay(page, origin) {
  await page.getByRole('button', { name: '⚙ 站点' }).click();
  await page.locator('input[name="baseURL"]').fill(origin);
}

export async function signInWithKey(page, key) {
  await page.locator('input[name="apiKey"]').fill(key);
  await page.getByRole('button', { name: '进入小助理' }).click();
}

export async function waitForToolCards(page) {
  await eventually('ten tool cards', async () => (await page.locator('.tool-card').count()) === 10);
}

export const sessionFile = (world) => join(world.home.home, '.qorvane-ai-assistant', 'session.json');


// Account sign-in from the sign-in view, with the site address pointed at
// the fake relay first (the field shows only in key mode).
export async function signInWithAccount(page, origin, password = account.password) {
  await page.locator('.signin-card').waitFor({ timeout: waitMs });
  await pointAtRelay(page, origin);
  await page.getByRole('tab', { name: '账号密码登录' }).click();
  await page.locator('input[name="email"]').fill(account.email);
  await page.locator('input[name="password"]').fill(password);
  await page.getByRole('button', { name: '进入小助理' }).click();
  await waitForToolCards(page);
}

// A running world signed in to the fake relay's account; fails at once
// when the executable or the browser is missing.
export async function openAccountWorld(commands = ['claude']) {
  const missing = prerequisitesMissing();
  if (missing) assert.fail(missing);
  const world = await openWorld(commands);
  await signInWithAccount(world.page, world.relay.origin);
  return world;
}

// A locator's text, without waiting long for it.
export const text = (locator) => locator.textContent({ timeout: 500 });

export async function openTab(page, label) {
  await page.locator('.tab-bar').getByRole('button', { name: label, exact: true }).click();
}

// Every relay request whose path is `path`, with its query parsed.
export function requestsTo(relay, path) {
  return relay.requests.filter((r) => r.path === path).map((r) => ({ ...r, params: new URLSearchParams(r.query) }));
}

// Answers the page's own yes/no dialog and returns its question. The web
// view's bare confirmation box must never show instead: a native dialog
// fails the step.
export async function answerConfirm(page, yes) {
  let native = '';
  const refuse = (dialog) => {
    native = dialog.message();
    void dialog.dismiss();
  };
  page.on('dialog', refuse);
  try {
    const dialog = page.locator('.confirm-dialog');
    await dialog.waitFor({ timeout: waitMs });
    const question = await dialog.locator('.confirm-text').textContent();
    await dialog.getByRole('button', { name: yes ? '确定' : '取消', exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: waitMs });
    assert.equal(native, '', 'no native confirmation box');
    return question;
  } finally {
    page.off('dialog', refuse);
  }
}

// Another program on a free loopback port (this test's own process), which
// answers anything with a 404: resolves with the server and its port.
export async function holdPort() {
  const server = createServer((_, res) => {
    res.statusCode = 404;
    res.end('not the gateway');
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { server, port: server.address().port };
}

// Ends the background gateway the program started in the world's home (its
// lock file names its process), so it does not outlive the test.
export function endGateway(world) {
  if (!world) return;
  const lock = join(world.home.home, '.qorvane-ai-assistant', 'gateway.lock');
  const pid = existsSync(lock) ? Number.parseInt(readFileSync(lock, 'utf8'), 10) : 0;
  if (pid > 0) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {}
  }
}
