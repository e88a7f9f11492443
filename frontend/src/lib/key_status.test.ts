import { describe, expect, it } from 'vitest';
import { keyStatusIsActive, keyStatusText } from './key_status';

describe('key status pill', () => {
  it.each([
    ['active', '正常', true],
    ['ACTIVE', '正常', true],
    ['disabled', '已禁用', false],
    ['Inactive', '已禁用', false],
    ['expired', '已过期', false],
    ['exhausted', '额度已用尽', false],
    ['quota_exceeded', '额度已用尽', false],
    ['Suspended', 'Suspended', false],
    ['', '未知', false],
    [undefined, '未知', false],
  ])('%s reads %s', (status, text, green) => {
    expect(keyStatusText(status)).toBe(text);
    expect(keyStatusIsActive(status)).toBe(green);
  });
});
