import { describe, expect, it } from 'vitest';
import { maskKey } from './key_mask';

describe('maskKey', () => {
  it.each([
    ['', '-'],
    [undefined, '-'],
    ['sk-123456789', 'sk-123456789'],
    ['sk-1234567890', 'sk-123••••7890'],
    ['sk-abcdefghijklmnopqrstuvwxyz', 'sk-abc••••wxyz'],
  ])('%s shows as %s', (key, shown) => {
    expect(maskKey(key)).toBe(shown);
  });
});
