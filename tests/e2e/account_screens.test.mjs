// The account, support, plaza and redeem screens end to end: the real
// program in serve mode against the fake relay, driven by Chromium.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { goodCode, usedCode } from './fake_relay.mjs';
import { answerConfirm, eventually, localDate, openAccountWorld, openTab, requestsTo, text, waitForToast, waitMs } from './flows.mjs';
import { screenshot } from './harness.mjs';

describe('the account screens against the real program', () => {
  let world;
  before(async () => {
    world = await openAccountWorld();
  });
  after(async () => world?.close());

  test('a new key is created in the dialog, shown selected, and deleted after confirming', async () => {
    const { page, relay } = world;
    await openTab(page, '密钥管理');
    await eventually('two keys listed', async () => (await page.locator('.keys-table tbody tr[data-key-id]').count()) === 2);
    await page.getByRole('button', { name: '+ 新建密钥' }).click();
    await page.locator('input[name="keyName"]').fill('  e2e 新令牌  ');
    await page.locator('select[name="keyGroup"]').selectOption({ label: 'OpenAI 通用' });
    await screenshot(page, '10-keys-new-key-dialog');
    await page.getByRole('button', { name: '确认创建' }).click();
    await waitForToast(page, '密钥创建成功');

    const row = page.locator('.keys-table tr', { hasText: 'e2e 新令牌' });
    await eventually('the new key is the key in use', async () => (await text(row.locator('.btn-accent'))) === '当前使用');
    assert.equal(await text(row.locator('.key-group')), 'OpenAI 通用');
    assert.equal(await text(row.locator('.status-pill')), '正常');
    const created = relay.state.apiKeys.find((key) => key.name === 'e2e 新令牌');
    assert.ok(created, 'the relay got the trimmed name');
    assert.equal(created.group_id, 4);
    await screenshot(page, '11-keys');

    // "取消" keeps the key; "确定" deletes it. The key in use hands over
    // to the first usable key left, and the toast says which.
    await row.getByRole('button', { name: '删除' }).click();
    await screenshot(page, '11a-keys-confirm-dialog');
    assert.equal(await answerConfirm(page, false), '确定要删除密钥「e2e 新令牌」吗？删除后将立即失效。');
    assert.ok(!relay.requests.some((r) => r.method === 'DELETE'), 'nothing deleted on "取消"');
    await row.getByRole('button', { name: '删除' }).click();
    await answerConfirm(page, true);
    await waitForToast(page, '密钥已删除，当前令牌已切换为「主力令牌」');
    await eventually('the row is gone', async () => (await row.count()) === 0);
    assert.ok(relay.requests.some((r) => r.method === 'DELETE' && r.path === `/api/v1/keys/${created.id}`));
  });

  test('a usage query with a range and a model shows the relay rows and turns pages', async () => {
    const { page, relay } = world;
    await openTab(page, '用量查询');
    await eventually('the first page of lines', async () => (await page.locator('.usage-table tbody tr').count()) === 50);
    assert.equal(await text(page.locator('.usage-count')), '共 120 条记录');

    await page.getByRole('button', { name: '7天', exact: true }).click();
    const sixDaysBack = localDate(new Date(Date.now() - 518_400_000));
    await eventually('a query from six days back', () =>
      requestsTo(relay, '/api/v1/usage').some((r) => r.params.get('start_date') === sixDaysBack && r.params.get('end_date') === localDate(new Date())),
    );

    await page.locator('select[name="modelFilter"]').selectOption('gpt-5.4');
    await eventually('only gpt-5.4 lines', async () => (await text(page.locator('.usage-count'))) === '共 40 条记录');
    const models = await page.locator('.usage-table tbody tr td:nth-child(2)').allTextContents();
    assert.equal(models.length, 40);
    assert.ok(models.every((model) => model === 'gpt-5.4'));
    const calls = await text(page.locator('.stat-card', { hasText: '调用条数' }).locator('.stat-value'));
    assert.equal(calls, '40');
    assert.equal(await text(page.locator('.stat-card', { hasText: '近期消费' }).locator('.stat-value')), '$0.4000');
    assert.equal(await text(page.locator('.pager .muted')), '第 1 / 1 页 · 共 40 条');
    await screenshot(page, '12-usage-filtered');

    await page.getByRole('button', { name: '重置' }).click();
    await eventually('all lines again', async () => (await text(page.locator('.usage-count'))) === '共 120 条记录');
    await page.getByRole('button', { name: '下一页' }).click();
    await eventually('page 2 asked for', () =>
      requestsTo(relay, '/api/v1/usage').some((r) => r.params.get('page') === '2' && !r.params.get('model')),
    );
    await eventually('the pager shows page 2', async () => (await text(page.locator('.pager .muted'))) === '第 2 / 3 页 · 共 120 条');
    // The 51st line (1050 input tokens) heads page 2.
    const firstInput = () => text(page.locator('.usage-table tbody tr').first().locator('td').nth(2));
    await eventually('the lines of page 2', async () => (await firstInput()) === '1050');
  });

  test('the password dialog refuses a wrong confirmation and then changes the password', async () => {
    const { page, relay } = world;
    await page.locator('.user-pill').click();
    await page.getByRole('menuitem', { name: '修改密码' }).click();
    await page.locator('input[name="oldPassword"]').fill('not the password');
    await page.locator('input[name="newPassword"]').fill('brand new pass');
    await page.locator('input[name="confirmation"]').fill('brand new pas');
    await page.getByRole('button', { name: '保存' }).click();
    assert.equal(await text(page.locator('.dialog-card .error-banner')), '两次输入的新密码不一致');

    await page.locator('input[name="confirmation"]').fill('brand new pass');
    await page.getByRole('button', { name: '保存' }).click();
    await eventually('the relay refuses the old password', async () => (await text(page.locator('.dialog-card .error-banner'))) === '原密码不正确，请重新输入');
    await screenshot(page, '13-password-dialog');

    await page.locator('input[name="oldPassword"]').fill('correct horse');
    await page.getByRole('button', { name: '保存' }).click();
    await waitForToast(page, '密码修改成功，官网与客户端已同步生效');
    assert.equal(await page.locator('.dialog-card').count(), 0);
    assert.equal(relay.state.password, 'brand new pass');
  });

  test('redeeming a used code shows why; a good code raises the balance', async () => {
    const { page } = world;
    await openTab(page, '充值/兑换');
    const button = page.locator('.summary-card .btn-block');
    assert.equal(await text(button), '请先填兑换码');
    await page.locator('input[name="redeemCode"]').fill(usedCode);
    await button.click();
    await eventually('the used-code text', async () => (await text(page.locator('.result-box'))) === '该兑换码已被使用，无法重复兑换');
    assert.equal(await page.locator('input[name="redeemCode"]').inputValue(), usedCode, 'the code stays');

    await page.locator('input[name="redeemCode"]').fill(goodCode);
    await page.locator('input[name="redeemCode"]').press('Enter');
    await waitForToast(page, '兑换成功！');
    assert.equal(await text(page.locator('.result-box')), '兑换成功，余额已到账！');
    await eventually('the new balance', async () => (await text(page.locator('.balance-pill-amount'))) === '余额 $47.50');
    assert.equal(await text(page.locator('.redeemed-amount')), '+$5.00');
    assert.equal(await page.locator('input[name="redeemCode"]').inputValue(), '');
    await screenshot(page, '14-redeem');
  });

  test('the plaza filters narrow the groups', async () => {
    const { page } = world;
    await openTab(page, '模型广场');
    const groups = page.locator('.plaza-group');
    await eventually('three groups', async () => (await groups.count()) === 3);
    // The first group is open, with its peak pill and tiers.
    await eventually('the first group open', async () => (await page.locator('.price-table').count()) === 1);
    assert.equal(await text(groups.first().locator('.rate-badge')), '0.8x');
    assert.equal(await text(groups.first().locator('.saving')), '比官方节省 20%');
    await screenshot(page, '15-plaza');

    await page.locator('[data-filter="brand"]').getByRole('button', { name: /OpenAI/ }).click();
    await eventually('only the OpenAI group', async () => (await groups.count()) === 1);
    assert.equal(await groups.first().getAttribute('data-group-id'), '4');
    await page.locator('[data-filter="type"]').getByRole('button', { name: /图片生成/ }).click();
    await groups.first().locator('.plaza-group-head').click();
    await eventually('only dall-e-3', async () => (await page.locator('.price-table tbody tr').count()) === 1);
    assert.equal(await text(page.locator('.price-table tbody tr td').nth(2)), '$0.032 / 次');

    await page.locator('[data-filter="brand"]').getByRole('button', { name: /全部/ }).click();
    await page.locator('[data-filter="type"]').getByRole('button', { name: /全部/ }).click();
    await page.locator('input[name="plazaSearch"]').fill('DeepSeek');
    await eventually('only the DeepSeek group', async () => (await groups.count()) === 1);
    assert.equal(await groups.first().getAttribute('data-group-id'), '5');
    await page.locator('input[name="plazaSearch"]').fill('no such model');
    await page.getByText('未找到匹配的模型').waitFor({ timeout: waitMs });
  });

  test('what was typed on a screen is still there after other tabs were open', async () => {
    const { page } = world;
    await openTab(page, '充值/兑换');
    await page.locator('input[name="redeemCode"]').fill('NOT-SENT-YET');
    await openTab(page, '模型广场');
    await page.locator('input[name="plazaSearch"]').fill('deepseek');
    await openTab(page, '用量查询');
    await openTab(page, '充值/兑换');
    assert.equal(await page.locator('input[name="redeemCode"]').inputValue(), 'NOT-SENT-YET');
    await page.locator('input[name="redeemCode"]').fill('');
    await openTab(page, '模型广场');
    assert.equal(await page.locator('input[name="plazaSearch"]').inputValue(), 'deepseek');
    await page.locator('input[name="plazaSearch"]').fill('');
  });

  test('without a remote configuration the support screen shows the built-in contacts', async () => {
    const { page } = world;
    await openTab(page, '技术支持');
    await page.getByRole('heading', { name: '有事直接扫码' }).waitFor({ timeout: waitMs });
    assert.equal(await text(page.locator('[data-contact="group"] .contact-title')), '官方售后 QQ 群');
    assert.equal(await text(page.locator('[data-contact="personal"] .contact-title')), '加我，一对一');
    await page.getByRole('button', { name: '📋 复制 QQ 群号 000000000' }).click();
    await waitForToast(page, '已复制QQ 群号');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '000000000');
    await page.getByRole('button', { name: '↻ 刷新二维码 / 检查更新' }).click();
    await waitForToast(page, '已刷新本地支持信息（远程配置暂未连接）');
    await screenshot(page, '16-support-defaults');
  });

  test('every tab stays reachable at the minimum window size', async () => {
    const { page } = world;
    await page.setViewportSize({ width: 960, height: 640 });
    await openTab(page, '应用配置');
    const last = page.locator('.tab-bar').getByRole('button', { name: '官网 ↗' });
    const inView = () =>
      last.evaluate((el) => {
        const bar = el.parentElement.getBoundingClientRect();
        const box = el.getBoundingClientRect();
        return box.left >= bar.left - 1 && box.right <= bar.right + 1;
      });
    if (!(await inView())) {
      assert.equal(await page.locator('.tab-arrow-right').count(), 1, 'an arrow shows that more tabs exist');
      await page.locator('.tab-bar').hover();
      await page.mouse.wheel(0, 400);
      await eventually('the last tab scrolled into view', inView);
      await eventually('no arrow on the right at the end', async () => (await page.locator('.tab-arrow-right').count()) === 0);
    }
    await screenshot(page, '17-tools-minimum-size');
    for (const [label, name] of [
      ['用量查询', '18-usage-minimum-size'],
      ['密钥管理', '18a-keys-minimum-size'],
      ['模型广场', '18b-plaza-minimum-size'],
      ['充值/兑换', '18c-redeem-minimum-size'],
      ['技术支持', '18d-support-minimum-size'],
    ]) {
      await openTab(page, label);
      await screenshot(page, name);
    }
    await page.setViewportSize({ width: 1180, height: 780 });
  });

  test('when the relay stops, one line says so instead of zeros', async () => {
    const { page, relay } = world;
    await openTab(page, '应用配置');
    await relay.close();
    await page.getByRole('button', { name: '↻ 刷新状态' }).click();
    const strip = page.locator('.relay-strip');
    await strip.waitFor({ timeout: waitMs });
    assert.match(await text(strip.locator('.relay-strip-text')), /^无法连接服务：/);
    assert.equal(await text(page.locator('.balance-pill-amount')), '余额 —');
    assert.equal(await page.getByText('$0.0000').count(), 0, 'no zero balance anywhere');
    assert.equal(await strip.getByRole('button', { name: '重试' }).count(), 1);
    await screenshot(page, '19-relay-unreachable');
  });
});
