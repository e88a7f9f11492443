// A tool card says one thing at a time, against the real program (its test
// twin, whose gateway runs on a port of this test's choosing, held at first
// by this test's own listener): a configure whose restart finds no program
// is written all the same; a held gateway port is named with its fix; a red
// result goes with the reconfigure after it; the model fix configures one
// of the key's models; in key mode the key fix opens the key sign-in.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { keyOne } from './fake_relay.mjs';
import { card, endGateway, eventually, holdPort, openWorld, pillOf, pointAtRelay, signInWithKey, text, waitForPill, waitForToast, waitForToolCards, waitMs } from './flows.mjs';
import { assistantTwinPath, prerequisitesMissing, screenshot } from './harness.mjs';

const resultOf = (page, id) => card(page, id).locator('.test-result');
const noRestart = '已写入，但没能自动重启：未找到可自动拉起的程序入口，请手动重新打开软件';

describe('one truth per tool card', () => {
  let world;
  let holder;
  let port;

  before(async () => {
    const missing = prerequisitesMissing();
    if (missing) assert.fail(missing);
    if (!existsSync(assistantTwinPath())) assert.fail(`no test twin at ${assistantTwinPath()} (build it first)`);
    ({ server: holder, port } = await holdPort());
    world = await openWorld(['claude'], (home, relay) => {
      home.env.QV_E2E_GATEWAY_PORT = String(port);
      // Claude Desktop installed (its program folder, without a program
      // inside to restart) and pointed at the gateway on this test's port,
      // as the shipped program points it at 47232.
      mkdirSync(join(home.home, 'AppData', 'Local', 'Programs', 'Claude'), { recursive: true });
      const write = (path, value) => {
        mkdirSync(dirname(join(home.home, path)), { recursive: true });
        writeFileSync(join(home.home, path), typeof value === 'string' ? value : JSON.stringify(value, null, 2));
      };
      write('AppData/Local/Claude/claude_desktop_config.json', { deploymentMode: '3p' });
      write('AppData/Local/Claude-3p/configLibrary/00000000-0000-4000-8000-0000000000cc.json', {
        inferenceGatewayBaseUrl: `http://127.0.0.1:${port}`,
        inferenceGatewayApiKey: keyOne,
        inferenceModels: [{ name: 'claude-sonnet-4-5' }],
      });
      write('.qorvane-ai-assistant/claude_desktop_proxy.json', { target_base_url: relay.origin, api_key: keyOne, model_map: {} });
      return { executable: assistantTwinPath() };
    });
    await pointAtRelay(world.page, world.relay.origin);
    await signInWithKey(world.page, keyOne);
    await waitForToolCards(world.page);
  });

  after(async () => {
    endGateway(world);
    holder?.close();
    await world?.close();
  });

  test('with the gateway port held, "检测" names the holder and sends the key nowhere', async () => {
    const { page } = world;
    const name = readFileSync(`/proc/${process.pid}/comm`, 'utf8').trim();
    const desktop = card(page, 'claude_desktop');
    const sentBefore = world.relay.requests.filter((r) => r.path === '/v1/messages').length;
    await desktop.getByRole('button', { name: '检测' }).click();
    const result = resultOf(page, 'claude_desktop');
    await result.and(page.locator('.test-failed')).waitFor({ timeout: waitMs });
    assert.equal(await result.getAttribute('data-status'), 'gateway_port_taken', await text(result));
    assert.equal(await text(result.locator('.test-line')), `Claude 桌面端要经过本地网关，但端口 ${port} 被其他程序占用（${name}）`);
    assert.deepEqual(await result.locator('.test-detail').allTextContents(), [`关闭占用端口 ${port} 的程序（${name}）后点「启动」`]);
    assert.equal(await result.locator('.test-fix').count(), 0, 'no fix that changes nothing');
    assert.equal(await text(desktop.locator('.gateway-message')), `端口 ${port} 被其他程序占用（${name}）`);
    assert.equal(await pillOf(page, 'claude_desktop'), '端口被占用');
    assert.equal(await desktop.locator('.status-banner').count(), 0, 'no banner that says otherwise');
    assert.equal(world.relay.requests.filter((r) => r.path === '/v1/messages').length, sentBefore);
    await screenshot(page, '46-card-gateway-port-taken');
  });

  test('a configure whose restart finds no program is written, and the card says so in amber', async () => {
    const { page } = world;
    const desktop = card(page, 'claude_desktop');
    await desktop.locator('.tool-main-button').click();
    await waitForToast(page, `Claude 桌面端 ${noRestart}`);
    await desktop.locator('.card-note').waitFor({ timeout: waitMs });
    assert.equal(await text(desktop.locator('.card-note')), noRestart);
    assert.equal(await text(desktop.locator('.tool-main-button')), '重新配置');
    // The configure makes the old test result go; the gateway still cannot
    // start while the port is held: the card says that once, on its badge
    // and its gateway line, and no ready banner.
    assert.equal(await resultOf(page, 'claude_desktop').count(), 0);
    const line = desktop.locator('.gateway-line');
    await eventually('the gateway line', async () => (await line.getAttribute('data-gateway-status')) === 'port_taken');
    assert.equal(await pillOf(page, 'claude_desktop'), '端口被占用');
    assert.equal(await desktop.locator('.status-banner').count(), 0);
    await screenshot(page, '45-card-written-not-restarted');
  });

  test('once the port is free, "启动" brings the gateway up and the card is ready', async () => {
    const { page } = world;
    const desktop = card(page, 'claude_desktop');
    // The user closes the other program and presses "启动".
    await new Promise((done) => holder.close(done));
    holder = undefined;
    await desktop.locator('.gateway-line').getByRole('button', { name: '启动' }).click();
    await eventually('the gateway runs', async () => (await desktop.locator('.gateway-line').getAttribute('data-gateway-status')) === 'running');
    await waitForPill(page, 'claude_desktop', '已就绪');
    assert.equal(await text(desktop.locator('.status-banner')), '✓ 已配好当前密钥，打开软件即可使用');
  });

  test('a red result turns the badge and goes with the reconfigure after it', async () => {
    const { page } = world;
    const cli = card(page, 'claude_cli');
    await cli.getByRole('button', { name: '一键配置' }).click();
    await waitForPill(page, 'claude_cli', '已就绪');
    world.relay.state.refusedKeys.add(keyOne);
    await cli.getByRole('button', { name: '检测' }).click();
    await resultOf(page, 'claude_cli').and(page.locator('.test-failed')).waitFor({ timeout: waitMs });
    assert.equal(await pillOf(page, 'claude_cli'), '密钥无效');
    assert.equal(await cli.locator('.status-banner').count(), 0, 'no "已配好" above a red result');
    // Key mode has no key list: the fix speaks of signing in again.
    assert.deepEqual(await resultOf(page, 'claude_cli').locator('.test-detail').allTextContents(), ['换一个 Key 重新登录后再检测']);
    assert.equal(await text(resultOf(page, 'claude_cli').locator('.test-fix')), '重新登录换一个 Key');

    world.relay.state.refusedKeys.clear();
    await cli.getByRole('button', { name: '重新配置' }).first().click();
    await eventually('the old result gone', async () => (await resultOf(page, 'claude_cli').count()) === 0);
    await waitForPill(page, 'claude_cli', '已就绪');
  });

  test('the model fix configures one of the models the key serves', async () => {
    const { page } = world;
    const cli = card(page, 'claude_cli');
    world.relay.state.refusedModels.add('claude-sonnet-4-5');
    await cli.getByRole('button', { name: '检测' }).click();
    const result = resultOf(page, 'claude_cli');
    await result.and(page.locator('.test-failed')).waitFor({ timeout: waitMs });
    assert.equal(await result.getAttribute('data-status'), 'model');
    assert.equal(await pillOf(page, 'claude_cli'), '模型不可用');
    const options = await result.locator('.model-select option').allTextContents();
    assert.deepEqual(options, ['claude-opus-4-1', 'claude-haiku-4-5', 'gpt-5.4', 'deepseek-chat']);
    await result.locator('.model-select').selectOption('claude-haiku-4-5');
    await result.getByRole('button', { name: '用这个模型重新配置' }).click();
    await eventually('the old result gone', async () => (await result.count()) === 0);
    const settings = readFileSync(join(world.home.home, '.claude', 'settings.json'), 'utf8');
    assert.match(settings, /claude-haiku-4-5/);

    await cli.getByRole('button', { name: '检测' }).click();
    await result.and(page.locator('.test-ok')).waitFor({ timeout: waitMs });
    assert.match(await text(result.locator('.test-line')), /^连接正常 · 首字 \d+ ms · claude-haiku-4-5$/);
    world.relay.state.refusedModels.clear();
  });

  test('in key mode the key fix opens the key sign-in', async () => {
    const { page } = world;
    world.relay.state.refusedKeys.add(keyOne);
    const cli = card(page, 'claude_cli');
    await cli.getByRole('button', { name: '检测' }).click();
    await resultOf(page, 'claude_cli').and(page.locator('.test-failed')).waitFor({ timeout: waitMs });
    await resultOf(page, 'claude_cli').getByRole('button', { name: '重新登录换一个 Key' }).click();
    await page.locator('.signin-card').waitFor({ timeout: waitMs });
    await page.locator('input[name="apiKey"]').waitFor({ timeout: waitMs });
    assert.equal(await page.locator('input[name="email"]').count(), 0, 'the key form, not the account form');
    world.relay.state.refusedKeys.clear();
  });
});
