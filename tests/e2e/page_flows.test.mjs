// The page end to end: the real executable in serve mode in a temporary
// home, a fake relay, and headless Chromium clicking through the page.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { account, keyOne, keyTwo } from './fake_relay.mjs';
import {
  answerConfirm,
  card,
  eventually,
  openWorld,
  pointAtRelay,
  sessionFile,
  signInWithKey,
  waitForPill,
  waitForToast,
  waitForToolCards,
  waitMs,
} from './flows.mjs';
import { prerequisitesMissing, screenshot } from './harness.mjs';

describe('the page against the real program', () => {
  before(() => {
    const missing = prerequisitesMissing();
    if (missing) assert.fail(missing);
  });

  describe('key mode', () => {
    let world;
    before(async () => {
      world = await openWorld(['claude', 'codex', 'opencode']);
    });
    after(async () => world?.close());

    test('start-up without a session shows the sign-in view in key mode', async () => {
      const { page } = world;
      await page.locator('.signin-card').waitFor({ timeout: waitMs });
      assert.equal(await page.getByRole('tab', { name: '仅用 API Key 进入' }).getAttribute('aria-selected'), 'true');
      assert.equal(await page.locator('input[name="apiKey"]').isVisible(), true);
      assert.equal(await page.locator('input[name="password"]').count(), 0);
      await screenshot(page, '01-sign-in-key-mode');
    });

    test('a refused key shows the relay check failure in the banner', async () => {
      const { page } = world;
      await pointAtRelay(page, world.relay.origin);
      await signInWithKey(page, 'sk-not-a-known-key');
      const banner = page.locator('.error-banner');
      await banner.waitFor({ timeout: waitMs });
      assert.equal(await banner.textContent(), 'API Key 无效或已被禁用');
      await screenshot(page, '02-sign-in-refused');
    });

    test('key sign-in reaches the tools screen with ten cards', async () => {
      const { page } = world;
      await signInWithKey(page, keyOne);
      await waitForToolCards(page);
      await waitForToast(page, '登录成功');
      assert.equal(await page.locator('.user-name').textContent(), '免登 Key 模式');
      await eventually('balance of the key', async () => (await page.locator('.balance-card-amount').textContent()) === '$8.25');
      assert.equal(await page.getByRole('button', { name: '密钥管理' }).count(), 0);
      await waitForPill(page, 'claude_cli', '待配置');
      await waitForPill(page, 'claude_desktop', '未安装');
      await screenshot(page, '03-tools-key-mode');
    });

    test('"一键配置" on Claude Code writes its settings and turns the card ready', async () => {
      const { page } = world;
      await card(page, 'claude_cli').getByRole('button', { name: '一键配置' }).click();
      await waitForToast(page, 'Claude CLI 配置已写入');
      await waitForPill(page, 'claude_cli', '已就绪');
      assert.equal(await card(page, 'claude_cli').locator('.tool-main-button').textContent(), '重新配置');
      const settings = readFileSync(join(world.home.home, '.claude', 'settings.json'), 'utf8');
      assert.ok(settings.includes(keyOne), 'the key is in ~/.claude/settings.json');
      assert.ok(settings.includes(world.relay.origin), 'the relay address is in ~/.claude/settings.json');
      await screenshot(page, '04-claude-code-configured');
    });

    test('"全部配置 →" configures every installed tool and reports the count', async () => {
      const { page } = world;
      const detected = await page.locator('.tool-card:not(.tool-card-absent)').count();
      assert.equal(detected, 3, 'claude, codex and opencode are installed');
      await page.getByRole('button', { name: '全部配置 →' }).click();
      await waitForToast(page, `全部配置完成，已写入 ${detected}/${detected} 个应用（未批量重启）`);
      for (const id of ['claude_cli', 'codex', 'opencode']) await waitForPill(page, id, '已就绪');
      await screenshot(page, '05-all-configured');
    });

    test('the usage and redeem screens say what needs an account', async () => {
      const { page } = world;
      await page.locator('.tab-bar').getByRole('button', { name: '用量查询', exact: true }).click();
      await page.getByText('当前为免登 Key 模式，无法查询详细用量明细').waitFor({ timeout: waitMs });
      assert.equal(await page.locator('.filter-card').count(), 0, 'no filters');
      assert.equal(await page.locator('.pager').count(), 0, 'no pager');
      assert.equal(
        await page.locator('.usage-table .empty-row').textContent(),
        '当前为免登 Key 模式，需要账号密码登录后才能查询详细用量明细',
      );
      const keys = page.locator('.stat-card', { hasText: '名下令牌' });
      assert.equal(await keys.locator('.stat-value').textContent(), '1');
      await screenshot(page, '05a-usage-key-mode');

      await page.locator('.tab-bar').getByRole('button', { name: '充值/兑换', exact: true }).click();
      await page.getByText('当前为免登 Key 模式，兑换码只能充值到账号余额中，需要账号密码登录后才能使用兑换码充值。').waitFor({ timeout: waitMs });
      assert.equal(await page.locator('input[name="redeemCode"]').isDisabled(), true);
      assert.equal(await page.locator('.summary-card .btn-block').isDisabled(), true);
      await screenshot(page, '05b-redeem-key-mode');

      // The password dialog is for accounts only.
      await page.locator('.user-pill').click();
      await page.getByRole('menuitem', { name: '修改密码' }).click();
      await waitForToast(page, '免登 Key 模式不支持修改密码，请使用账号密码登录后操作');
      assert.equal(await page.locator('.dialog-card').count(), 0);
    });

    test('a reload keeps the run and goes straight to the tools screen', async () => {
      const { page } = world;
      await page.goto(new URL('/', world.assistant.url).href);
      await waitForToolCards(page);
      await waitForPill(page, 'claude_cli', '已就绪');
    });
  });

  describe('account mode', () => {
    let world;
    before(async () => {
      world = await openWorld(['claude']);
    });
    after(async () => world?.close());

    test('account sign-in uses the site address set before and reaches the tools screen', async () => {
      const { page } = world;
      await page.locator('.signin-card').waitFor({ timeout: waitMs });
      await pointAtRelay(page, world.relay.origin);
      await page.getByRole('tab', { name: '账号密码登录' }).click();
      await page.locator('input[name="email"]').fill(account.email);
      await page.locator('input[name="password"]').fill(account.password);
      world.relay.state.profileDelayMs = 1500;
      await page.getByRole('button', { name: '进入小助理' }).click();
      // While the first refresh runs, the page says it is loading rather
      // than showing an empty account.
      await eventually('the balance loading', async () => (await page.locator('.balance-pill-amount').textContent()) === '余额 …');
      assert.equal(await page.getByText('$0.0000').count(), 0);
      await screenshot(page, '05c-account-loading');
      await waitForToolCards(page);
      world.relay.state.profileDelayMs = 0;
      assert.equal(await page.locator('.user-name').textContent(), account.email);
      await page.getByRole('button', { name: '密钥管理' }).waitFor({ timeout: waitMs });
      await eventually('account balance', async () => (await page.locator('.balance-card-amount').textContent()) === '$42.50');
      // Listing the keys chose the first one as the key in use.
      await eventually('first key selected', async () => (await page.locator('.key-select').inputValue()) === keyOne);
      assert.ok(world.relay.requests.some((r) => r.path === '/api/v1/auth/login'));
      await screenshot(page, '06-tools-account-mode');
    });

    test('switching the key turns configured cards "待配置"', async () => {
      const { page } = world;
      await card(page, 'claude_cli').getByRole('button', { name: '一键配置' }).click();
      await waitForPill(page, 'claude_cli', '已就绪');
      await page.locator('.key-select').selectOption(keyTwo);
      await waitForToast(page, '已切换当前令牌，请重新点击对应应用「配置」以同步');
      await waitForPill(page, 'claude_cli', '待配置');
      assert.equal(await card(page, 'claude_cli').locator('.tool-main-button').textContent(), '一键配置');
      const stored = JSON.parse(readFileSync(sessionFile(world), 'utf8'));
      assert.equal(stored.selected_key, keyTwo);
      await screenshot(page, '07-key-switched');
    });

    test('the diagnostic copy reaches the clipboard', async () => {
      const { page } = world;
      await page.getByRole('button', { name: '📋 配置没生效？复制诊断信息' }).click();
      await waitForToast(page, '已复制诊断信息，可直接发给客服排查');
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      assert.match(copied, /诊断报告/);
      assert.match(copied, /\(claude_cli\)/);
      assert.ok(!copied.includes(keyTwo), 'the report shows the key masked');
    });

    test('sign-out clears the account data', async () => {
      const { page } = world;
      await page.locator('.user-pill').click();
      await page.getByRole('menuitem', { name: '退出登录' }).click();
      await page.locator('.signin-card').waitFor({ timeout: waitMs });
      assert.equal(existsSync(sessionFile(world)), false, 'session.json is gone');
      assert.equal(await page.getByRole('tab', { name: '账号密码登录' }).getAttribute('aria-selected'), 'true');
      await screenshot(page, '08-signed-out');

      await page.getByRole('tab', { name: '仅用 API Key 进入' }).click();
      await signInWithKey(page, keyTwo);
      await waitForToolCards(page);
      assert.equal(await page.locator('.user-name').textContent(), '免登 Key 模式');
      assert.equal(await page.getByRole('button', { name: '密钥管理' }).count(), 0);
      assert.equal(await page.locator('.key-select').count(), 0);
      await eventually('key balance', async () => (await page.locator('.balance-pill-amount').textContent()) === '余额 $0.5000');
      assert.equal(await page.getByText(account.email).count(), 0, 'no trace of the account');
      await screenshot(page, '09-key-mode-after-sign-out');
    });
  });
});

describe('the undo of a configure', () => {
  let world;
  const mine = '{\n  "env": {\n    "ANTHROPIC_MODEL": "my-model"\n  },\n  "theme": "dark"\n}\n';
  const settingsPath = () => join(world.home.home, '.claude', 'settings.json');

  before(async () => {
    const missing = prerequisitesMissing();
    if (missing) assert.fail(missing);
    world = await openWorld(['claude']);
    mkdirSync(join(world.home.home, '.claude'), { recursive: true });
    writeFileSync(settingsPath(), mine);
  });
  after(async () => world?.close());

  test('"还原" on a configured card, confirmed, puts the file back and the card to "待配置"', async () => {
    const { page } = world;
    // The sign-in view starts with the focus in its first field.
    await page.locator('.signin-card').waitFor({ timeout: waitMs });
    await eventually('the key field focused', () => page.evaluate(() => document.activeElement?.getAttribute('name') === 'apiKey'));
    await pointAtRelay(page, world.relay.origin);
    await signInWithKey(page, keyOne);
    await waitForToolCards(page);
    const restore = card(page, 'claude_cli').getByRole('button', { name: '还原' });
    assert.equal(await restore.count(), 0, 'nothing to undo before a configure');

    await card(page, 'claude_cli').getByRole('button', { name: '一键配置' }).click();
    await waitForPill(page, 'claude_cli', '已就绪');
    assert.ok(readFileSync(settingsPath(), 'utf8').includes(keyOne));

    await restore.click();
    // An undo is a destructive question: a red "确定", the focus on "取消",
    // and its lines as written.
    const dialog = page.locator('.confirm-dialog');
    await dialog.waitFor({ timeout: waitMs });
    await eventually('the focus on 取消', () => page.evaluate(() => document.activeElement?.textContent?.trim() === '取消'));
    assert.match(await dialog.getByRole('button', { name: '确定' }).getAttribute('class'), /btn-danger/);
    assert.match(await dialog.locator('.confirm-text').innerText(), /\n· ~\/\.claude\/settings\.json/);
    const question = await answerConfirm(page, true);
    await waitForToast(page, 'Claude CLI 已还原');
    await waitForPill(page, 'claude_cli', '待配置');
    assert.ok(question.includes('~/.claude/settings.json'), `the confirmation names the file: ${question}`);
    assert.equal(readFileSync(settingsPath(), 'utf8'), mine);
    assert.equal(await restore.count(), 0, 'the undo is offered no more');
    await screenshot(page, '10-claude-code-restored');
  });

  test('the user menu answers the arrow keys and Esc', async () => {
    const { page } = world;
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? '');
    await page.locator('.user-pill').click();
    const menu = page.locator('.user-menu');
    await menu.waitFor({ timeout: waitMs });
    const items = (await menu.getByRole('menuitem').allTextContents()).map((t) => t.trim());
    await eventually('the first item focused', async () => (await focused()) === items[0]);
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), items[1]);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), items[items.length - 1], 'up from the first wraps to the last');
    await page.keyboard.press('Escape');
    assert.equal(await menu.count(), 0);
    assert.ok(await page.evaluate(() => document.activeElement?.classList.contains('user-pill')), 'the focus back on the menu button');
  });
});
