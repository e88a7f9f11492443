// "检测" in the browser: configure a tool, test it and see the green line
// with the ledger proof; then the relay refuses the key, and the card says
// why and offers the fix.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { keyOne } from './fake_relay.mjs';
import { card, eventually, openWorld, signInWithAccount, waitForPill, waitMs } from './flows.mjs';
import { prerequisitesMissing, screenshot } from './harness.mjs';

const resultOf = (page, id) => card(page, id).locator('.test-result');

describe('the connection test on the tools screen', () => {
  let world;
  before(async () => {
    const missing = prerequisitesMissing();
    if (missing) assert.fail(missing);
    world = await openWorld(['claude', 'opencode']);
  });
  after(async () => world?.close());

  test('a configured tool tests green with the first word, its model and the ledger line', async () => {
    const { page } = world;
    await signInWithAccount(page, world.relay.origin);
    await eventually('first key selected', async () => (await page.locator('.key-select').inputValue()) === keyOne);
    assert.equal(await card(page, 'claude_cli').getByRole('button', { name: '检测' }).count(), 0, 'nothing to test yet');
    await card(page, 'claude_cli').getByRole('button', { name: '一键配置' }).click();
    await waitForPill(page, 'claude_cli', '已就绪');

    assert.match(await page.locator('.cost-note').textContent(), /花费不到一分钱/);
    await card(page, 'claude_cli').getByRole('button', { name: '检测' }).click();
    await resultOf(page, 'claude_cli').and(page.locator('.test-ok')).waitFor({ timeout: waitMs });
    assert.match(await resultOf(page, 'claude_cli').locator('.test-line').textContent(), /^连接正常 · 首字 \d+ ms · claude-sonnet-4-5$/);
    assert.equal(
      await resultOf(page, 'claude_cli').locator('.test-detail').first().textContent(),
      '已在账单中找到这次检测，花费 $0.0001',
    );
    // The cost note shows only before the first test; its place stays for
    // this run so the cards do not jump, and the program keeps that it was seen.
    assert.equal(await page.locator('.cost-note:not(.cost-note-seen)').count(), 0, 'the cost note shows only before the first test');
    await eventually('the mark kept by the program', () => existsSync(join(world.home.home, '.qorvane-ai-assistant', 'page_marks.json')));
    const sent = world.relay.requests.filter((r) => r.path === '/v1/messages');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].auth, `Bearer ${keyOne}`);
    await screenshot(page, '40-connection-test-ok');
  });

  test('a refused key shows the reason and a fix button that opens the keys', async () => {
    const { page } = world;
    world.relay.state.refusedKeys.add(keyOne);
    await card(page, 'claude_cli').getByRole('button', { name: '检测' }).click();
    await resultOf(page, 'claude_cli').and(page.locator('.test-failed')).waitFor({ timeout: waitMs });
    assert.equal(
      await resultOf(page, 'claude_cli').locator('.test-line').textContent(),
      '中转站不认这个密钥（HTTP 401）：密钥错误或已被禁用',
    );
    const fix = resultOf(page, 'claude_cli').getByRole('button', { name: '打开密钥管理' });
    await screenshot(page, '41-connection-test-refused');
    await fix.click();
    await eventually('the keys tab', async () => (await page.locator('.tab-current').textContent()) === '密钥管理');
  });

  test('"全部检测" tests every configured tool and shows its progress', async () => {
    const { page } = world;
    world.relay.state.refusedKeys.clear();
    await page.locator('.tab-bar').getByRole('button', { name: '应用配置', exact: true }).click();
    await card(page, 'opencode').getByRole('button', { name: '一键配置' }).click();
    await waitForPill(page, 'opencode', '已就绪');
    await page.getByRole('button', { name: '全部检测' }).click();
    await eventually('both tested', async () => (await page.locator('.test-result.test-ok').count()) === 2);
    await page.getByRole('button', { name: '全部检测' }).waitFor({ timeout: waitMs });
    assert.match(await resultOf(page, 'opencode').locator('.test-line').textContent(), /^连接正常 · 首字 \d+ ms · /);
    assert.ok(world.relay.requests.some((r) => r.path === '/v1/chat/completions'));
  });

  test('after a reload the cost note is not shown again', async () => {
    const { page } = world;
    await page.reload();
    await card(page, 'claude_cli').waitFor({ timeout: waitMs });
    await card(page, 'claude_cli').getByRole('button', { name: '检测' }).waitFor({ timeout: waitMs });
    assert.equal(await page.locator('.cost-note').count(), 0);
  });
});
