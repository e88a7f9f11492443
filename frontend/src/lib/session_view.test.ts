import { describe, expect, it } from 'vitest';
import { sketch } from './sketch';
import type { KeyUsageSummary, SessionState, SubscriptionItem, UserProfile } from '../types';
import {
  DEFAULT_RELAY_ORIGIN,
  apiAddress,
  keyRemainingText,
  subscriptionLine,
  avatarLetter,
  balanceOf,
  displayName,
  isUsableSession,
  siteURL,
} from './session_view';

const session = (over: Partial<SessionState>): SessionState =>
  sketch<SessionState>({
    base_url: 'https://relay.test',
    mode: '',
    selected_key: '',
    email: '',
    ...over,
  });

describe('API address and site links', () => {
  it.each([
    ['https://relay.test', 'https://relay.test/v1'],
    ['https://relay.test/', 'https://relay.test/v1'],
    ['https://relay.test///', 'https://relay.test/v1'],
    ['https://relay.test/base', 'https://relay.test/base/v1'],
    ['', DEFAULT_RELAY_ORIGIN + '/v1'],
  ])('%s gives %s', (baseURL, address) => {
    expect(apiAddress(baseURL)).toBe(address);
  });

  it('site links drop trailing slashes before the path', () => {
    expect(siteURL('https://relay.test//', '/pricing')).toBe('https://relay.test/pricing');
    expect(siteURL('', '/')).toBe(DEFAULT_RELAY_ORIGIN + '/');
  });
});

describe('display name and avatar', () => {
  it.each([
    ['account', { email: 'p@x.test' }, 'S@x.test', 'p@x.test'],
    ['account', null, 's@x.test', 's@x.test'],
    ['account', { email: '' }, '', '已登录'],
    ['key', { email: 'p@x.test' }, 's@x.test', '免登 Key 模式'],
    ['', null, '', '免登 Key 模式'],
  ])('mode %s, profile %j, session e-mail %s: %s', (mode, profile, email, name) => {
    expect(displayName(mode, sketch<UserProfile>(profile), session({ mode, email }))).toBe(name);
  });

  it('the avatar is the first character, upper-cased', () => {
    expect(avatarLetter('alice@x.test')).toBe('A');
    expect(avatarLetter('免登 Key 模式')).toBe('免');
    expect(avatarLetter('')).toBe('');
  });
});

describe('balance', () => {
  it.each([
    ['account', { balance: 12.5 }, { remaining: 3 }, 12.5],
    ['account', {}, null, 0],
    ['account', null, { remaining: 3 }, 0],
    ['key', { balance: 12.5 }, { remaining: 3 }, 3],
    ['key', null, {}, 0],
    ['', { balance: 1 }, { remaining: 1 }, 0],
  ])('mode %s, profile %j, summary %j: %d', (mode, profile, summary, balance) => {
    expect(balanceOf(mode, sketch<UserProfile>(profile), sketch<KeyUsageSummary>(summary))).toBe(balance);
  });
});

describe('usable stored session', () => {
  it.each([
    [{ mode: 'account', access_token: 't' }, true],
    [{ mode: 'account', access_token: '' }, false],
    [{ mode: 'key', selected_key: 'sk-1' }, true],
    [{ mode: 'key', selected_key: '' }, false],
    [{ mode: '', selected_key: 'sk-1', access_token: 't' }, false],
  ])('%j: %s', (over, usable) => {
    expect(isUsableSession(session(over))).toBe(usable);
  });
});

describe('a key remaining quota as the relay reports it', () => {
  it.each([
    [{ remaining: -1 }, '不限额度'],
    [{}, '—'],
    [{ remaining: null }, '—'],
    [{ remaining: 8.25 }, null],
    [{ remaining: 0 }, null],
  ])('%o reads %s', (summary, text) => {
    expect(keyRemainingText(sketch<KeyUsageSummary>(summary))).toBe(text);
  });
  it('says nothing before the summary is known', () => {
    expect(keyRemainingText(null)).toBeNull();
  });
});

describe('the top bar of a subscription user', () => {
  const plan = { id: 1, group_id: 3, group_name: 'Claude 专线', status: 'active' };
  const daily = { limit_usd: 20, used_usd: 7.7, remaining_usd: 12.3 };
  it.each([
    [0, [{ ...plan, daily }], '订阅中 · 今日剩余 $12.30'],
    [0, [{ ...plan }], '订阅中'],
    [5, [{ ...plan, daily }], ''],
    [0, [{ ...plan, status: 'expired', daily }], ''],
    [0, [], ''],
    [0, null, ''],
  ])('balance %d with %o', (balance, plans, text) => {
    expect(subscriptionLine(balance, plans && plans.map((plan) => sketch<SubscriptionItem>(plan)))).toBe(text);
  });
});
