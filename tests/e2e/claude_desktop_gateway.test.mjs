// The Claude Desktop card's gateway line end to end: the program's test
// twin runs its background gateway on a port of this test's choosing; while
// another program holds that port the card names it, and once the port is
// free the card's start button brings the gateway up.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { keyOne, testAuthorityFile } from './fake_relay.mjs';
import { card, endGateway, eventually, holdPort, openWorld, pointAtRelay, signInWithKey, waitForToolCards, waitMs } from './flows.mjs';
import { assistantTwinPath, prerequisitesMissing, screenshot } from './harness.mjs';

describe('the Claude Desktop gateway line against the real program', () => {
  let world;
  let holder;
  let port;

  before(async () => {
    const missing = prerequisitesMissing();
    if (missing) assert.fail(missing);
    if (!existsSync(assistantTwinPath())) assert.fail(`no test twin at ${assistantTwinPath()} (build it first)`);
    ({ server: holder, port } = await holdPort());
    // The relay over TLS, as real relays are: the twin trusts the tests'
    // own authority.
    world = await openWorld([], (home, relay) => {
      home.env.QV_E2E_GATEWAY_PORT = String(port);
      home.env.QV_E2E_TRUST_CA = testAuthorityFile;
      // Claude Desktop configured earlier: the gateway has a target.
      const data = join(home.home, '.qorvane-ai-assistant');
      mkdirSync(data, { recursive: true, mode: 0o700 });
      writeFileSync(
        join(data, 'claude_desktop_proxy.json'),
        JSON.stringify({ target_base_url: relay.origin, api_key: keyOne, model_map: {} }, null, 2),
      );
      return { executable: assistantTwinPath() };
    }, { tls: true });
  });

  after(async () => {
    // The gateway started by the page ends with the test.
    endGateway(world);
    holder?.close();
    await world?.close();
  });

  test('a port held by another program is named on the card', async () => {
    const { page } = world;
    await pointAtRelay(page, world.relay.origin);
    await signInWithKey(page, keyOne);
    await waitForToolCards(page);
    const name = readFileSync(`/proc/${process.pid}/comm`, 'utf8').trim();
    const line = card(page, 'claude_desktop').locator('.gateway-line');
    await line.waitFor({ timeout: waitMs });
    assert.equal(await line.getAttribute('data-gateway-status'), 'port_taken');
    assert.equal(await line.locator('.gateway-message').textContent(), `端口 ${port} 被其他程序占用（${name}）`);
    // The fix names the start button: it is there while the port is held too.
    assert.equal(await line.getByRole('button', { name: '启动' }).count(), 1);
    await screenshot(page, '40-gateway-port-taken');
  });

  test('once the port is free the start button brings the gateway up', async () => {
    const { page } = world;
    await new Promise((done) => holder.close(done));
    holder = undefined;
    await page.reload();
    await waitForToolCards(page);
    const line = card(page, 'claude_desktop').locator('.gateway-line');
    // The page's own start-up may already have brought it back.
    await eventually('the gateway line', async () => (await line.count()) === 1);
    if ((await line.getAttribute('data-gateway-status')) === 'stopped') {
      assert.equal(await line.locator('.gateway-message').textContent(), '本地网关未运行');
      await line.getByRole('button', { name: '启动' }).click();
    }
    await eventually('the gateway runs', async () => (await line.getAttribute('data-gateway-status')) === 'running');
    assert.equal(await line.locator('.gateway-message').textContent(), '本地网关运行中');
    const health = await (await fetch(`http://127.0.0.1:${port}/.qorvane-gateway/health`)).json();
    assert.equal(health.service, 'qorvane-assistant-gateway');
    await screenshot(page, '41-gateway-running');
  });

  test('the running gateway forwards to the relay over TLS with the key', async () => {
    const seen = world.relay.requests.length;
    const res = await fetch(`http://127.0.0.1:${port}/v1/models`, { headers: { 'x-api-key': keyOne } });
    assert.equal(res.status, 200, await res.text());
    const forwarded = world.relay.requests.slice(seen).find((r) => r.path === '/v1/models');
    assert.ok(forwarded, 'the relay saw no /v1/models');
    assert.equal(forwarded.auth, `Bearer ${keyOne}`);
  });
});
