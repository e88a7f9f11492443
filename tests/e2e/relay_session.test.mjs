// The relay as it really runs, from the page: a two-step sign-in, then the
// access token expires while the page is open and the screens still load;
// a session the relay ended brings the sign-in view back with the e-mail.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { twoStepAccount } from './fake_relay.mjs';
import { answerConfirm, eventually, openTab, openWorld, pointAtRelay, requestsTo, sessionFile, text, waitForToast, waitForToolCards, waitMs } from './flows.mjs';
import { prerequisitesMissing, screenshot } from './harness.mjs';

describe('a session with the relay as it runs', () => {
  let world;
  before(async () => {
    const missing = prerequisitesMissing();
    if (missing) assert.fail(missing);
    world = await openWorld(['claude']);
  });
  after(async () => world?.close());

  test('two-step sign-in, then an expired token is renewed and the keys still load', async () => {
    const { page, relay } = world;
    await page.locator('.signin-card').waitFor({ timeout: waitMs });
    await pointAtRelay(page, relay.origin);
    await page.getByRole('tab', { name: '账号密码登录' }).click();
    await page.locator('input[name="email"]').fill(twoStepAccount.email);
    await page.locator('input[name="password"]').fill(twoStepAccount.password);
    await page.getByRole('button', { name: '进入小助理' }).click();

    const codeField = page.locator('input[name="totpCode"]');
    await codeField.waitFor({ timeout: waitMs });
    const card = page.locator('.signin-card');
    assert.match(await card.textContent(), /请输入身份验证器中的 6 位验证码/);
    assert.match(await card.textContent(), /b\*\*\*@example\.com/);
    assert.equal(await page.locator('.toast').count(), 0, 'no "登录成功" before the code');
    await screenshot(page, '40-two-step-code');

    // A wrong code: the relay's reason, and the field stays.
    await codeField.fill('000000');
    await codeField.press('Enter');
    await eventually('the relay refuses the code', async () => (await text(page.locator('.error-banner'))) === '验证码错误');
    assert.equal(await codeField.count(), 1);

    await codeField.fill(twoStepAccount.code);
    await codeField.press('Enter');
    await waitForToolCards(page);
    await waitForToast(page, '登录成功');

    // What the relay offers this account: an unread popup announcement
    // once, and a plan beside a wallet of $0.
    const notice = page.locator('.announcement-dialog');
    await notice.waitFor({ timeout: waitMs });
    assert.match(await notice.textContent(), /春节期间服务安排/);
    await screenshot(page, '40a-announcement');
    await notice.getByRole('button', { name: '我知道了' }).click();
    await notice.waitFor({ state: 'detached', timeout: waitMs });
    await eventually('marked read at the relay', () => relay.state.readAnnouncements.has(1));
    assert.equal(await text(page.locator('.balance-pill-amount')), '订阅中 · 今日剩余 $12.30');

    // A day later: every access token answers TOKEN_EXPIRED. The relay has
    // a key the page has not seen yet.
    relay.state.expireTokens();
    relay.state.apiKeys.push({ id: 30, name: '续期后的令牌', key: 'sk-e2e-after-renewal-0030', status: 'active', group_id: null, quota: 0, quota_used: 0, expires_at: null });
    await openTab(page, '密钥管理');
    await page.getByRole('button', { name: '↻ 同步令牌' }).click();
    await eventually('the new key is listed', async () => (await page.locator('.keys-table tr', { hasText: '续期后的令牌' }).count()) === 1);
    assert.equal(relay.state.refreshes, 1, 'one refresh token spent');
    assert.equal(relay.state.spentRefreshes, 0);
    assert.equal(await page.locator('.signin-card').count(), 0, 'still signed in');
    const stored = JSON.parse(readFileSync(sessionFile(world), 'utf8'));
    assert.equal(stored.mode, 'account');
    assert.ok(relay.state.sessions.has(stored.access_token) && !relay.state.sessions.get(stored.access_token).expired);
    await screenshot(page, '41-keys-after-renewal');

    // Switching off the key in use asks first, then the relay has it off.
    const inUse = page.locator('.keys-table tr', { hasText: '主力令牌' });
    await inUse.getByRole('button', { name: '停用' }).click();
    assert.match(await answerConfirm(page, true), /当前使用的令牌/);
    await eventually('the key is off at the relay', () => relay.state.apiKeys.find((k) => k.id === 11).status === 'inactive');
    await eventually('the pill says so', async () => (await text(inUse.locator('.status-pill'))) === '已停用');

    // The usage cards carry the relay's totals for the whole range.
    await openTab(page, '用量查询');
    const spent = relay.state.lines.reduce((sum, line) => sum + line.cost, 0);
    const spentCard = page.locator('.stat-card', { hasText: '近期消费' }).first();
    await eventually('range totals on the card', async () => (await text(spentCard.locator('.stat-value'))) === `$${spent.toFixed(2)}`);
    assert.match(await text(spentCard.locator('.stat-line')), new RegExp(`所选范围 ${relay.state.lines.length} 次请求`));
    assert.ok(requestsTo(relay, '/api/v1/usage').every((r) => r.params.get('timezone')), 'usage queries carry the time zone');
    await screenshot(page, '41a-usage-with-plan');
    await openTab(page, '密钥管理');
  });

  test('a session the relay no longer renews ends in the sign-in view with the e-mail', async () => {
    const { page, relay } = world;
    relay.state.expireTokens();
    relay.state.refreshTokens.clear();
    await page.getByRole('button', { name: '↻ 同步令牌' }).click();
    await page.locator('.signin-card').waitFor({ timeout: waitMs });
    await eventually('the reason shows', async () => (await text(page.locator('.error-banner'))) === '登录已过期，请重新登录');
    assert.equal(await page.locator('input[name="email"]').inputValue(), twoStepAccount.email);
    assert.equal(await page.locator('input[name="password"]').inputValue(), '');
    await screenshot(page, '42-session-ended');
  });

  test('a relay that wants a captcha says what to do instead', async () => {
    const { page, relay } = world;
    relay.state.captcha = true;
    await page.locator('input[name="password"]').fill(twoStepAccount.password);
    await page.getByRole('button', { name: '进入小助理' }).click();
    const notice = page.locator('.captcha-notice');
    await notice.waitFor({ timeout: waitMs });
    assert.match(await notice.textContent(), /该中转站开启了人机验证，小助理无法完成，请改用 API Key 登录/);
    assert.equal(await page.locator('.error-banner').count(), 0, 'said once, not twice');
    await screenshot(page, '43-captcha-notice');
    await notice.getByRole('button', { name: '改用 API Key 登录' }).click();
    await page.locator('input[name="apiKey"]').waitFor({ timeout: waitMs });
  });
});
