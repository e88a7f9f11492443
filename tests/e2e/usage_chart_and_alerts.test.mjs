// Values the relay leaves out, the usage chart, the dialogs' keyboard and
// the low-balance alert, end to end: the real program in serve mode against
// the fake relay, driven by Chromium.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, localDate, openAccountWorld, openTab, requestsTo, text, waitForToast, waitMs } from './flows.mjs';
import { artifactDir, screenshot } from './harness.mjs';

const focusedName = (page) => page.evaluate(() => document.activeElement?.getAttribute('name') ?? document.activeElement?.textContent?.trim() ?? '');
const insideDialog = (page) => page.evaluate(() => Boolean(document.activeElement?.closest('[role=dialog]')));

describe('absent values, the usage chart, dialogs and the low-balance alert', () => {
  let world;
  before(async () => {
    world = await openAccountWorld();
  });
  after(async () => world?.close());

  test('a plaza group without rates is billed at 1x, and a tiny price keeps its digits', async () => {
    const { page, relay } = world;
    relay.state.plaza.groups.push({
      id: 9,
      name: '无倍率分组',
      description: '',
      platform: 'anthropic',
      peak_rate_enabled: true,
      models: [
        {
          name: 'claude-haiku-4-5',
          platform: 'anthropic',
          pricing: { billing_mode: 'token', input_price: 0.8e-6, output_price: 4e-6, cache_read_price: 3e-11 },
        },
      ],
    });
    await openTab(page, '模型广场');
    await page.getByRole('button', { name: '刷新数据' }).click();
    await waitForToast(page, '模型广场已同步最新数据');
    await page.locator('input[name="plazaSearch"]').fill('无倍率');
    const group = page.locator('[data-group-id="9"]');
    assert.equal(await text(group.locator('.rate-badge')), '1x');
    await group.locator('.plaza-group-head').click();
    const cells = group.locator('tr[data-model="claude-haiku-4-5"] td');
    await eventually('the price row', async () => (await cells.count()) === 5);
    assert.equal(await text(cells.nth(1)), '—', 'no peak pill without a peak multiplier');
    assert.equal(await text(cells.nth(2)), '$0.800');
    assert.equal(await text(cells.nth(3)), '$0.00003');
    assert.equal(await text(cells.nth(4)), '$4.00');
    await page.locator('input[name="plazaSearch"]').fill('');
  });

  test('a usage line without an actual cost is charged its cost', async () => {
    const { page, relay } = world;
    const first = relay.state.lines[0];
    delete first.actual_cost;
    first.cost = 0.0123;
    await openTab(page, '用量查询');
    await page.getByRole('button', { name: '↻ 刷新记录' }).click();
    const charged = page.locator('.usage-table tbody tr').first().locator('td').last();
    await eventually('the line charged its cost', async () => (await text(charged)) === '$0.0123');
    const actual = page.locator('.stat-card', { hasText: '近期实际消费' }).locator('.stat-value');
    assert.equal(await text(actual), '$0.4043', '49 lines at $0.008 and one at $0.0123');
  });

  test('"已更新" moves only after a refresh the relay answered', async () => {
    const { page, relay } = world;
    await openTab(page, '用量查询');
    const line = page.locator('.live-line');
    const refresh = page.getByRole('button', { name: /刷新/ }).first();
    const idle = async () => (await text(refresh)) === '↻ 刷新记录';
    await eventually('an idle refresh button', idle);
    // The last answer lies a second back at least, so a time that moved
    // would read differently.
    await new Promise((done) => setTimeout(done, 1100));
    relay.state.usageDown = true;
    const before = await text(line);
    try {
      const asked = requestsTo(relay, '/api/v1/usage').length;
      await refresh.click();
      await eventually('the failed refresh ended', async () => requestsTo(relay, '/api/v1/usage').length > asked && (await idle()));
      assert.equal(await text(line), before, 'a failed refresh leaves the time');
    } finally {
      relay.state.usageDown = false;
    }
    await refresh.click();
    await eventually('a refresh that succeeded moves the time', async () => (await text(line)) !== before);
  });

  test('the chart reads every page of "7天" and follows the model filter', async () => {
    const { page, relay } = world;
    await openTab(page, '用量查询');
    const before = relay.requests.length;
    await page.locator('.pill-button', { hasText: '7天' }).click();
    const chart = page.locator('.usage-chart-card');
    // Drawn for the new range: by the day (the one before went by the hour).
    await eventually(
      'the chart is drawn',
      async () => (await chart.getAttribute('data-chart-status')) === 'ready' && (await text(chart.locator('.usage-chart-note'))).startsWith('按天'),
    );
    const pagesRead = requestsTo({ requests: relay.requests.slice(before) }, '/api/v1/usage').filter(
      (r) => r.params.get('start_date') === localDate(new Date(Date.now() - 518_400_000)),
    );
    assert.deepEqual(
      [...new Set(pagesRead.map((r) => r.params.get('page')))].sort(),
      ['1', '2', '3'],
      'all three pages of the 120 lines',
    );
    const rows = chart.locator('.usage-chart-breakdown tbody tr');
    assert.equal(await rows.count(), 3);
    const byModel = {};
    for (let i = 0; i < 3; i++) {
      const cells = rows.nth(i).locator('td');
      byModel[(await text(cells.nth(0))).trim()] = { cost: await text(cells.nth(1)), requests: await text(cells.nth(3)) };
    }
    assert.deepEqual(byModel['gpt-5.4'], { cost: '$0.3200', requests: '40' });
    assert.deepEqual(byModel['deepseek-chat'], { cost: '$0.3200', requests: '40' });
    assert.deepEqual(byModel['claude-sonnet-4-5'], { cost: '$0.3243', requests: '40' });
    assert.match(await text(chart.locator('.usage-chart-note')), /^按天 · 合计 \$0\.9643 · 120 次请求$/);
    assert.equal(await chart.locator('canvas').count(), 1);
    await screenshot(page, '30-usage-screen-with-chart');
    mkdirSync(artifactDir, { recursive: true });
    await chart.screenshot({ path: join(artifactDir, '31-usage-chart-7d.png') });

    await page.locator('select[name="modelFilter"]').selectOption('gpt-5.4');
    await eventually('the chart follows the model filter', async () => {
      const models = await chart.locator('.usage-chart-breakdown tbody tr td:first-child').allTextContents();
      return (await chart.getAttribute('data-chart-status')) === 'ready' && models.length === 1 && models[0].trim() === 'gpt-5.4';
    });
    assert.equal(await text(chart.locator('.usage-chart-breakdown tbody tr td').nth(3)), '40');
    await page.getByRole('button', { name: '重置' }).click();

    // "24小时" (the reset's range) goes by the hour.
    await eventually('the chart by the hour', async () => {
      const note = await text(chart.locator('.usage-chart-note'));
      return (await chart.getAttribute('data-chart-status')) === 'ready' && note.startsWith('按小时') && note.endsWith('120 次请求');
    });
    await chart.screenshot({ path: join(artifactDir, '32-usage-chart-24h.png') });
  });

  test('the chart and the table tell the same numbers after every query, range click and refresh', async () => {
    const { page, relay } = world;
    await openTab(page, '用量查询');
    const chart = page.locator('.usage-chart-card');
    const tableCount = async () => Number((await text(page.locator('.usage-count'))).match(/共 (\d+) 条记录/)?.[1] ?? -1);
    const chartCount = async () => {
      if ((await chart.getAttribute('data-chart-status')) !== 'ready') return -2;
      return Number((await text(chart.locator('.usage-chart-note'))).match(/(\d+) 次请求/)?.[1] ?? -3);
    };
    const agree = (what, count) =>
      eventually(
        async () => `${what}: table ${await tableCount()}, chart ${await chartCount()}, expected ${count}`,
        async () => (await tableCount()) === count && (await chartCount()) === count,
      );
    // New requests land in the ledger while the screen shows.
    let next = 9000;
    const spend = (n) => {
      for (let i = 0; i < n; i++) {
        relay.state.lines.unshift({
          id: next++,
          api_key_id: 11,
          group_id: 3,
          model: 'gpt-5.4',
          input_tokens: 10,
          output_tokens: 5,
          total_tokens: 15,
          cost: 1250.5,
          actual_cost: 1250.5,
          created_at: new Date().toISOString(),
        });
      }
    };

    await agree('on arrival', relay.state.lines.length);
    spend(3);
    // A click on the range that is already active asks again.
    await page.locator('.pill-button.pill-active').click();
    await agree('after a click on the active range', relay.state.lines.length);
    spend(2);
    await page.getByRole('button', { name: '查询', exact: true }).click();
    await agree('after "查询"', relay.state.lines.length);
    spend(1);
    await page.getByRole('button', { name: /刷新记录/ }).click();
    await agree('after "刷新记录"', relay.state.lines.length);

    // The card keeps its height whatever it shows: a range without records.
    const drawnHeight = (await chart.boundingBox()).height;
    await page.locator('.pill-button', { hasText: '自定义' }).click();
    await page.locator('input[name="startDate"]').fill('2020-01-01');
    await page.locator('input[name="endDate"]').fill('2020-01-02');
    await page.getByRole('button', { name: '查询', exact: true }).click();
    await chart.locator('.usage-chart-empty').waitFor({ timeout: waitMs });
    assert.equal(await tableCount(), 0);
    assert.ok(Math.abs((await chart.boundingBox()).height - drawnHeight) <= 2, 'the same height empty as drawn');
    await page.getByRole('button', { name: '重置' }).click();
    await agree('after "重置"', relay.state.lines.length);
  });

  test('the new-key and password dialogs answer Esc and Enter and keep the focus inside', async () => {
    const { page, relay } = world;
    await openTab(page, '密钥管理');
    const open = page.getByRole('button', { name: '+ 新建密钥' });
    await open.click();
    const dialog = page.locator('[role=dialog]');
    await dialog.waitFor({ timeout: waitMs });
    assert.equal(await focusedName(page), 'keyName', 'focus goes into the dialog');
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await insideDialog(page), `Tab ${i + 1} stays inside the dialog`);
    }
    await page.keyboard.press('Shift+Tab');
    assert.ok(await insideDialog(page));
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached', timeout: waitMs });
    assert.equal(await focusedName(page), '+ 新建密钥', 'focus goes back to the button that opened it');

    await open.click();
    await page.locator('input[name="keyName"]').fill('回车创建');
    await page.keyboard.press('Enter');
    await waitForToast(page, '密钥创建成功');
    assert.ok(relay.state.apiKeys.some((key) => key.name === '回车创建'));

    await page.locator('.user-pill').click();
    await page.getByRole('menuitem', { name: '修改密码' }).click();
    await dialog.waitFor({ timeout: waitMs });
    assert.equal(await focusedName(page), 'oldPassword');
    await page.locator('input[name="oldPassword"]').fill('x');
    await page.locator('input[name="newPassword"]').fill('1234567');
    await page.locator('input[name="confirmation"]').fill('7654321');
    await page.keyboard.press('Enter');
    await eventually('Enter submitted the form', async () => (await text(dialog.locator('.error-banner'))) === '两次输入的新密码不一致');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached', timeout: waitMs });
  });

  test('a threshold above the balance shows the banner on every screen and in the title', async () => {
    const { page, home } = world;
    await openTab(page, '用量查询');
    const banner = page.locator('.low-balance-banner');
    assert.equal(await banner.count(), 0, 'off by default');
    // Typed with a Chinese input method: full-width digits.
    await page.locator('input[name="lowBalanceThreshold"]').fill('５０');
    await page.getByRole('button', { name: '设置提醒', exact: true }).click();
    await waitForToast(page, '余额低于 $50.00 时将提醒');
    await eventually('the banner', async () => (await text(banner.locator('.relay-strip-text'))) === '余额不足 $42.50，工具可能很快停止工作');
    assert.equal(await page.title(), '余额不足 $42.50 · QorvaneAPI小助理');
    const stored = JSON.parse(readFileSync(join(home.home, '.qorvane-ai-assistant', 'low_balance.json'), 'utf8'));
    assert.deepEqual(stored, { threshold: 50 });

    await openTab(page, '应用配置');
    assert.equal(await banner.count(), 1, 'on the other screens too');
    await screenshot(page, '33-low-balance-banner');
    await banner.getByRole('button', { name: '充值/兑换' }).click();
    await eventually('the redeem screen', async () => (await page.locator('.tab-current').textContent()) === '充值/兑换');

    // Closed, it stays away until the balance changes.
    await banner.getByRole('button', { name: '关闭低余额提醒' }).click();
    assert.equal(await banner.count(), 0);
    await page.locator('.screen-header').getByRole('button', { name: /刷新/ }).first().click();
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(await banner.count(), 0, 'the same balance: still closed');
    world.relay.state.profile = { ...world.relay.state.profile, balance: 41.5 };
    await page.locator('.screen-header').getByRole('button', { name: /刷新/ }).first().click();
    await eventually('back at a new balance', async () => (await text(banner.locator('.relay-strip-text'))) === '余额不足 $41.50，工具可能很快停止工作');
    await banner.getByRole('button', { name: '提醒金额在「用量查询」页设置' }).click();
    await eventually('the usage screen', async () => (await page.locator('.tab-current').textContent()) === '用量查询');

    await openTab(page, '用量查询');
    await page.locator('input[name="lowBalanceThreshold"]').fill('');
    await page.getByRole('button', { name: '设置提醒', exact: true }).click();
    await waitForToast(page, '已关闭低余额提醒');
    await eventually('the banner goes', async () => (await banner.count()) === 0);
    assert.equal(await page.title(), 'QorvaneAPI小助理');
  });
});
