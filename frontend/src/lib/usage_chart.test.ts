import { describe, expect, it } from 'vitest';
import { sketch } from './sketch';
import type { UsageLogItem } from '../types';
import { axisDecimals, axisMoney, chartBuckets, chartPages, usageChartData } from './usage_chart';

// Local times, written the way the relay writes them (with the zone), so
// the tests hold in any time zone the machine has.
const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).toISOString();
const line = (over: Partial<UsageLogItem>): UsageLogItem => sketch<UsageLogItem>({ id: 1, cost: 0, ...over });

describe('chart buckets', () => {
  const now = new Date(2026, 2, 10, 15, 30); // 10 March 2026, 15:30 local

  it.each([
    ['7d', '2026-03-04', '2026-03-10', 7, '03-04', '03-10'],
    ['30d', '2026-02-09', '2026-03-10', 30, '02-09', '03-10'],
    ['custom', '2026-02-27', '2026-03-02', 4, '02-27', '03-02'],
  ] as const)('%s from %s to %s has one bucket per day', (range, start, end, count, firstLabel, lastLabel) => {
    const { hourly, keys, labels } = chartBuckets(range, start, end, now);
    expect(hourly).toBe(false);
    expect(keys).toHaveLength(count);
    expect(labels[0]).toBe(firstLabel);
    expect(labels[labels.length - 1]).toBe(lastLabel);
  });

  it('"今天" has one bucket per hour up to the hour of now', () => {
    const { hourly, keys, labels } = chartBuckets('today', '2026-03-10', '2026-03-10', now);
    expect(hourly).toBe(true);
    expect(keys).toHaveLength(16);
    expect(labels[0]).toBe('00:00');
    expect(labels[15]).toBe('15:00');
  });

  it('"24小时" covers yesterday and today by the hour, with the day in the label', () => {
    const { keys, labels } = chartBuckets('24h', '2026-03-09', '2026-03-10', now);
    expect(keys).toHaveLength(24 + 16);
    expect(keys[0]).toBe('2026-03-09 00');
    expect(labels[0]).toBe('03-09 00:00');
    expect(labels[keys.length - 1]).toBe('03-10 15:00');
  });

  it('a custom range without dates spans the days of its lines; an inverted one is empty', () => {
    const items = [line({ created_at: at(2026, 3, 2) }), line({ created_at: at(2026, 2, 28) })];
    expect(chartBuckets('custom', '', '', now, items).keys).toEqual(['2026-02-28', '2026-03-01', '2026-03-02']);
    expect(chartBuckets('custom', '', '', now, []).keys).toEqual([]);
    expect(chartBuckets('custom', '2026-03-05', '2026-03-01', now).keys).toEqual([]);
  });
});

describe('usage chart data', () => {
  const now = new Date(2026, 2, 10, 15, 30);

  it('sums cost (actual cost first), requests and tokens per day, by local day', () => {
    const items = [
      line({ model: 'a', cost: 1, actual_cost: 0.5, input_tokens: 10, output_tokens: 5, created_at: at(2026, 3, 10, 0, 5) }),
      line({ model: 'a', cost: 2, actual_cost: null, cache_read_tokens: 7, created_at: at(2026, 3, 10, 23, 55) }),
      line({ model: 'b', cost: 4, created_at: at(2026, 3, 9, 23, 59) }),
    ];
    const data = usageChartData(items, '7d', '2026-03-04', '2026-03-10', now);
    const last = data.buckets[data.buckets.length - 1];
    expect(last).toMatchObject({ key: '2026-03-10', cost: 2.5, requests: 2, tokens: 22 });
    expect(data.buckets[data.buckets.length - 2]).toMatchObject({ key: '2026-03-09', cost: 4, requests: 1 });
    expect(data.totalCost).toBe(6.5);
    expect(data.requests).toBe(3);
  });

  it('keeps the five costliest models and adds the rest up as "其他"', () => {
    const costs: [string, number][] = [['m1', 1], ['m2', 7], ['m3', 3], ['m4', 5], ['m5', 2], ['m6', 4], ['m7', 0.5]];
    const items = costs.map(([model, cost]) => line({ model, cost, created_at: at(2026, 3, 8) }));
    const data = usageChartData(items, '7d', '2026-03-04', '2026-03-10', now);
    expect(data.series.map((s) => s.model)).toEqual(['m2', 'm4', 'm6', 'm3', 'm5', '其他']);
    const other = data.breakdown[5];
    expect(other).toMatchObject({ model: '其他', cost: 1.5, requests: 2 });
    expect(other.share).toBeCloseTo((1.5 / 22.5) * 100);
    expect(data.series[5].values[4]).toBe(1.5); // 8 March is the fifth day
    expect(data.breakdown.reduce((sum, m) => sum + m.share, 0)).toBeCloseTo(100);
  });

  it('puts lines into hours for "今天" and leaves out lines outside the range or without a time', () => {
    const items = [
      line({ model: 'a', cost: 1, created_at: at(2026, 3, 10, 9, 10) }),
      line({ model: 'a', cost: 1, created_at: at(2026, 3, 10, 9, 50) }),
      line({ model: 'a', cost: 1, created_at: at(2026, 3, 9, 23, 0) }),
      line({ model: 'a', cost: 1, created_at: 'not a time' }),
      line({ model: 'a', cost: 1 }),
    ];
    const data = usageChartData(items, 'today', '2026-03-10', '2026-03-10', now);
    expect(data.hourly).toBe(true);
    expect(data.buckets[9]).toMatchObject({ label: '09:00', cost: 2, requests: 2 });
    expect(data.requests).toBe(2);
  });

  it('is empty without lines', () => {
    const data = usageChartData([], '7d', '2026-03-04', '2026-03-10', now);
    expect(data.buckets).toHaveLength(7);
    expect(data.series).toEqual([]);
    expect(data.totalCost).toBe(0);
  });
});

describe('chart pages', () => {
  it.each([
    [0, 1, false],
    [120, 3, false],
    [2500, 50, false],
    [2501, 50, true],
  ])('%s lines read %s pages (capped: %s)', (total, pages, capped) => {
    expect(chartPages(total, 50)).toEqual({ pages, capped });
  });
});

describe('the y axis labels', () => {
  it.each([
    // value, tick step, label
    [0, 0.00002, '$0.00000'],
    [0.00006, 0.00002, '$0.00006'],
    [0.0001, 0.0001, '$0.0001'],
    [0.25, 0.25, '$0.25'],
    [1.5, 0.5, '$1.5'],
    [3, 1, '$3'],
    [1750000, 250000, '$1,750,000'],
    [12345.5, 0.5, '$12,345.5'],
    [0.1 + 0.2, 0.1, '$0.3'],
    [-2000, 1000, '-$2,000'],
  ])('%s with step %s reads %s', (value, step, label) => {
    expect(axisMoney(value, step)).toBe(label);
  });

  it('eleven ticks of a tiny range read as eleven different labels', () => {
    const step = 0.000005;
    const labels = Array.from({ length: 11 }, (_, i) => axisMoney(i * step, step));
    expect(new Set(labels).size).toBe(11);
    expect(labels[10]).toBe('$0.000050');
  });

  it('a step too fine or absent falls back to a bounded or whole label', () => {
    expect(axisDecimals(1e-12)).toBe(8);
    expect(axisDecimals(0)).toBe(0);
    expect(axisDecimals(Number.NaN)).toBe(0);
  });
});
