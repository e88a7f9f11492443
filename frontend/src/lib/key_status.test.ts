import { describe, expect, it } from 'vitest';
import { keyIsUsable, keyOptionLabel, keyStatusIsActive, keyStatusText, successorKey } from './key_status';

describe('key status pill', () => {
  it.each([
    ['active', '正常', true],
    ['ACTIVE', '正常', true],
    ['disabled', '已禁用', false],
    ['Inactive', '已停用', false],
    ['quota_exhausted', '额度已用完', false],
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

describe('the key that takes over from a deleted one', () => {
  const keys = [
    { id: 1, status: 'active' },
    { id: 2, status: 'disabled' },
    { id: 3, status: 'Active' },
    { id: 4, status: '' },
  ];
  it.each([
    [1, 3],
    [3, 1],
    [2, 1],
  ])('deleting %s hands over to %s, never to a disabled key', (deleted, next) => {
    expect(successorKey(keys, deleted)?.id).toBe(next);
  });
  it('is none when only unusable keys remain', () => {
    expect(successorKey([keys[0], keys[1], { id: 5, status: 'expired' }], 1)).toBeNull();
  });
  it('counts a key without status as usable, as the program does', () => {
    expect(keyIsUsable('')).toBe(true);
    expect(keyIsUsable('quota_exceeded')).toBe(false);
  });
});

describe('a key in a drop-down', () => {
  it.each([
    [{ name: '主力', status: 'active' }, '主力'],
    [{ name: '', status: 'active', group: { name: 'Claude' } }, '默认令牌 (Claude)'],
    [{ name: '旧的', status: 'disabled' }, '旧的 · 已禁用'],
    [{ name: '试用', status: 'expired', group: { name: 'GPT' } }, '试用 (GPT) · 已过期'],
    [{ name: '无状态' }, '无状态'],
  ])('%j reads %s', (key, label) => {
    expect(keyOptionLabel(key)).toBe(label);
  });
});
