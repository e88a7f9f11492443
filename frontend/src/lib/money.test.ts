import { describe, expect, it } from 'vitest';
import { formatMoney } from './money';

describe('formatMoney', () => {
  it.each([
    [0, '$0.0000'],
    [0.5, '$0.5000'],
    [12.3, '$12.30'],
    [1, '$1.00'],
    [0.12345, '$0.1235'],
    [-12.3, '$-12.30'],
    [-0.25, '$-0.2500'],
    ['3.5', '$3.50'],
    [undefined, '$0.0000'],
    [null, '$0.0000'],
    [Number.NaN, '$0.0000'],
  ])('%s shows as %s', (value, shown) => {
    expect(formatMoney(value as number)).toBe(shown);
  });
});
