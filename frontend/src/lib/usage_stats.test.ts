import { describe, expect, it } from 'vitest';
import { sketch } from './sketch';
import type { APIKeyItem, UsageLogItem } from '../types';
import { chargedOf, firstTokenText, formatDuration, modelOptions, pageCount, rangeStatsFor, usageTotals } from './usage_stats';

const line = (over: Partial<UsageLogItem>): UsageLogItem => sketch<UsageLogItem>({ id: 1, ...over });
const key = (status: string): APIKeyItem => sketch<APIKeyItem>({ id: 1, name: 'k', key: 'sk-1', status });

describe('usage totals over the page on show', () => {
  const items = [
    line({ cost: 1, actual_cost: 0.8, input_tokens: 1000, output_tokens: 200, cache_read_tokens: 3000, cache_creation_tokens: 1000 }),
    line({ cost: 0.5, input_tokens: 500, output_tokens: 100 }),
    line({}),
    // The program sends an absent actual cost as null; a present 0 is free.
    line({ cost: 0.25, actual_cost: null }),
    line({ cost: 0.75, actual_cost: 0 }),
  ];

  it('adds costs, with the cost standing in for a missing actual cost', () => {
    const totals = usageTotals(items, 120, 'account', []);
    expect(totals.cost).toBeCloseTo(2.5);
    expect(totals.actualCost).toBeCloseTo(1.55);
    expect(items.map(chargedOf)).toEqual([0.8, 0.5, 0, 0.25, 0]);
  });

  it('adds tokens and computes the cache rate over all input', () => {
    const totals = usageTotals(items, 120, 'account', []);
    expect(totals.input).toBe(1500);
    expect(totals.cacheTokens).toBe(4000);
    expect(totals.totalInput).toBe(5500);
    expect(totals.totalTokens).toBe(1500 + 300 + 4000);
    expect(totals.cacheRate).toBe('54.5%');
  });

  it('shows a cache rate of 0.0% without input', () => {
    expect(usageTotals([], 0, 'account', []).cacheRate).toBe('0.0%');
  });

  it('falls back to the number of lines when the relay gives no total', () => {
    expect(usageTotals(items, 0, 'account', []).total).toBe(5);
    expect(usageTotals(items, 120, 'account', []).total).toBe(120);
    expect(usageTotals(items, 120, 'account', []).count).toBe(5);
  });

  it('counts keys exactly "active", and one key in key mode', () => {
    const keys = [key('active'), key('Active'), key('disabled')];
    expect(usageTotals([], 0, 'account', keys)).toMatchObject({ keyCount: 3, activeKeyCount: 1 });
    expect(usageTotals([], 0, 'key', keys)).toMatchObject({ keyCount: 1, activeKeyCount: 1 });
  });
});

describe('durations of the log table', () => {
  it.each([
    [undefined, '-'],
    [0, '-'],
    [999, '999ms'],
    [1000, '1.00s'],
    [12345, '12.35s'],
  ])('%s ms reads %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    [{ first_token_ms: 420, duration_ms: 3000 }, '420ms'],
    [{ first_token_ms: 0, duration_ms: 3000 }, '≈3.00s'],
    [{ first_token_ms: null, duration_ms: 0 }, '-'],
  ])('first token of %j reads %s', (over, text) => {
    expect(firstTokenText(line(over))).toBe(text);
  });
});

describe('model options and pages', () => {
  it('joins plaza and log models once each, in code order', () => {
    expect(modelOptions(['gpt-5.4', 'claude-opus', ''], [line({ model: 'Zeta' }), line({ model: 'gpt-5.4' })])).toEqual([
      'Zeta',
      'claude-opus',
      'gpt-5.4',
    ]);
  });

  it.each([
    [0, 1],
    [3, 1],
    [50, 1],
    [51, 2],
    [120, 3],
  ])('a total of %d gives %d pages', (total, pages) => {
    expect(pageCount(total)).toBe(pages);
  });
});

describe('the relay range totals on the cards', () => {
  const stats = { total_requests: 120 };
  it.each([
    [{ keyFilter: 0, modelFilter: '', groupFilter: 0 }, stats],
    [{ keyFilter: '0', modelFilter: ' ', groupFilter: '' }, stats],
    [{ keyFilter: 11, modelFilter: '', groupFilter: 0 }, null],
    [{ keyFilter: 0, modelFilter: 'gpt-5.4', groupFilter: 0 }, null],
    [{ keyFilter: 0, modelFilter: '', groupFilter: 3 }, null],
  ])('%o', (filter, want) => {
    expect(rangeStatsFor(stats, filter)).toBe(want);
  });
  it('is absent on a relay without them', () => {
    expect(rangeStatsFor(null, { keyFilter: 0, modelFilter: '', groupFilter: 0 })).toBeNull();
  });
});
