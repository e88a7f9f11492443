import { describe, expect, it } from 'vitest';
import { sketch } from './sketch';
import type { KeyUsageSummary, UserProfile } from '../types';
import { lowBalanceAmount, parseThreshold } from './low_balance';

describe('the low-balance rule', () => {
  const profile = (balance: number | null) => ({ balance });
  const summary = (remaining: number | null) => ({ remaining });

  it.each([
    ['account below', 'account', profile(3), null, 5, 3],
    ['account at the threshold', 'account', profile(5), null, 5, null],
    ['account above', 'account', profile(8), null, 5, null],
    ['account at zero', 'account', profile(0), null, 5, 0],
    ['account balance unknown', 'account', profile(null), null, 5, null],
    ['account not loaded', 'account', null, null, 5, null],
    ['alert off', 'account', profile(0), null, 0, null],
    ['key below', 'key', null, summary(0.5), 1, 0.5],
    ['key remaining unknown', 'key', null, summary(null), 1, null],
    ['key mode reads the summary, not a profile', 'key', profile(0), summary(9), 1, null],
  ] as const)('%s', (_name, mode, p, s, threshold, expected) => {
    expect(lowBalanceAmount(mode, sketch<UserProfile>(p), sketch<KeyUsageSummary>(s), threshold)).toBe(expected);
  });

  it.each([
    ['', 0],
    [' 12.5 ', 12.5],
    ['0', 0],
    ['-1', null],
    ['abc', null],
    ['２０', 20],
    ['１２．５', 12.5],
    ['　３　', 3],
    ['Infinity', null],
  ])('threshold field %j is %s', (text, amount) => {
    expect(parseThreshold(text)).toBe(amount);
  });
});
