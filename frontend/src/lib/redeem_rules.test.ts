import { describe, expect, it } from 'vitest';
import { redeemErrorText, redeemSuccessText, redeemedAmount, redeemedGiftText } from './redeem_rules';

describe('redeem error texts', () => {
  it.each([
    ['', '兑换失败，请稍后重试'],
    ['   ', '兑换失败，请稍后重试'],
    ['Redeem code not found', '兑换码不存在，请检查是否输入有误'],
    ['Redeem code has been used', '该兑换码已被使用，无法重复兑换'],
    ['code ALREADY REDEEMED', '该兑换码已被使用，无法重复兑换'],
    ['code expired', '该兑换码已过期'],
    ['code disabled', '该兑换码无效或已被禁用'],
    ['invalid token', '该兑换码无效或已被禁用'],
    ['Unauthorized', '登录状态已失效，请重新登录账号后再试'],
    ['token expired', '该兑换码已过期'],
    ['Too many requests', '操作过于频繁，请稍后再试'],
    ['rate limit hit', '操作过于频繁，请稍后再试'],
    [' 兑换码格式不对 ', '兑换码格式不对'],
    ['server exploded', '兑换失败：server exploded'],
  ])('%j shows %s', (message, shown) => {
    expect(redeemErrorText(message)).toBe(shown);
  });
});

describe('redeem success', () => {
  it.each([
    ['OK', '兑换成功，余额已到账！'],
    [undefined, '兑换成功，余额已到账！'],
    [' 兑换成功，到账 $5 ', '兑换成功，到账 $5'],
  ])('server message %j shows %s', (message, shown) => {
    expect(redeemSuccessText(message)).toBe(shown);
  });

  it.each([
    [10, 1, 1, 10],
    [0, 1, 6, 5],
    [null, 1, 6, 5],
    [0, 1, 1, null],
    [0, 6, 1, null],
  ])('value %s, balance %s → %s: credited %s', (value, before, after, credited) => {
    expect(redeemedAmount(value, before, after)).toBe(credited);
  });
});

describe('what a code record gave', () => {
  const names = (id: number) => (id === 3 ? 'Claude 专线' : '');
  it.each([
    [{ type: 'concurrency', value: 2 }, '并发数 +2'],
    [{ type: 'subscription', value: 0, group_id: 3, validity_days: 30 }, '已开通「Claude 专线」订阅 30 天'],
    [{ type: 'subscription', group_id: 9, validity_days: 7 }, '已开通「分组 #9」订阅 7 天'],
    [{ type: 'balance', value: 5 }, ''],
    [{ message: 'OK', type: 'balance', value: 0 }, ''],
  ])('%o', (record, text) => {
    expect(redeemedGiftText(record, names)).toBe(text);
  });
});
