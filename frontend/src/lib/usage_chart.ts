import type { UsageLogItem } from '../types';
import { localDate } from './time_format';
import type { UsageRange } from './usage_query';
import { cacheTokensOf, chargedOf } from './usage_stats';

// The usage chart's data: the lines of the whole range summed per day (per
// hour for "今天" and "24小时"), stacked by model: the five models that cost
// most, and "其他" for the rest. Times are bucketed in the local time zone,
// the same one the range's dates are written in.

export const OTHER_MODELS = '其他';
export const TOP_MODELS = 5;
// The chart reads at most this many pages of the range.
export const CHART_PAGE_LIMIT = 50;

export interface ChartBucket {
  key: string; // "YYYY-MM-DD" or "YYYY-MM-DD HH"
  label: string; // "MM-DD" or "HH:00" ("MM-DD HH:00" across days)
  cost: number;
  requests: number;
  tokens: number;
}

export interface ChartSeries {
  model: string;
  values: number[]; // cost per bucket
}

export interface ModelShare {
  model: string;
  cost: number;
  share: number; // percent of the range's cost
  requests: number;
}

export interface UsageChartData {
  hourly: boolean;
  buckets: ChartBucket[];
  series: ChartSeries[];
  breakdown: ModelShare[];
  totalCost: number;
  requests: number;
}

const two = (n: number) => String(n).padStart(2, '0');
const hourKey = (date: Date) => `${localDate(date)} ${two(date.getHours())}`;

function parseLocalDate(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(date.getTime()) ? null : date;
}

function lineTime(item: UsageLogItem): Date | null {
  if (!item.created_at) return null;
  const date = new Date(item.created_at);
  return Number.isNaN(date.getTime()) ? null : date;
}

// The buckets of the range, oldest first: every day from the first to the
// last date (both included), or every hour from the first day's midnight to
// the hour of `now`. A custom range without dates spans the lines' own days.
export function chartBuckets(
  range: UsageRange,
  startDate: string,
  endDate: string,
  now: Date,
  items: UsageLogItem[] = [],
): { hourly: boolean; keys: string[]; labels: string[] } {
  const hourly = range === 'today' || range === '24h';
  let first = parseLocalDate(startDate);
  let last = parseLocalDate(endDate);
  if (!first || !last) {
    const times = items.map(lineTime).filter((t): t is Date => t !== null);
    if (times.length > 0) {
      const sorted = times.map((t) => t.getTime()).sort((a, b) => a - b);
      first ??= parseLocalDate(localDate(new Date(sorted[0])));
      last ??= parseLocalDate(localDate(new Date(sorted[sorted.length - 1])));
    }
  }
  if (!first || !last || first > last) return { hourly, keys: [], labels: [] };

  const keys: string[] = [];
  const labels: string[] = [];
  if (hourly) {
    const end = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours());
    const spansDays = localDate(first) !== localDate(end);
    // Walk by calendar fields, so a day that is 23 or 25 hours long (a
    // daylight-saving change) neither skips nor repeats an hour's key.
    for (let t = new Date(first); t <= end && keys.length < 24 * 62; t = new Date(t.getTime() + 3_600_000)) {
      const key = hourKey(t);
      if (keys[keys.length - 1] === key) continue;
      keys.push(key);
      const hour = `${two(t.getHours())}:00`;
      labels.push(spansDays ? `${two(t.getMonth() + 1)}-${two(t.getDate())} ${hour}` : hour);
    }
  } else {
    for (
      let d = new Date(first);
      d <= last && keys.length < 400;
      d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)
    ) {
      keys.push(localDate(d));
      labels.push(`${two(d.getMonth() + 1)}-${two(d.getDate())}`);
    }
  }
  return { hourly, keys, labels };
}

// Sums the lines into the buckets. Lines outside the buckets (a clock that
// runs ahead, a custom range the relay widened) and lines without a
// readable time are left out of the chart.
export function usageChartData(
  items: UsageLogItem[],
  range: UsageRange,
  startDate: string,
  endDate: string,
  now: Date,
): UsageChartData {
  const { hourly, keys, labels } = chartBuckets(range, startDate, endDate, now, items);
  const index = new Map(keys.map((key, i) => [key, i]));
  const buckets: ChartBucket[] = keys.map((key, i) => ({ key, label: labels[i], cost: 0, requests: 0, tokens: 0 }));

  const perModel = new Map<string, { cost: number; requests: number; values: number[] }>();
  for (const item of items) {
    const time = lineTime(item);
    if (!time) continue;
    const i = index.get(hourly ? hourKey(time) : localDate(time));
    if (i === undefined) continue;
    const cost = chargedOf(item);
    const bucket = buckets[i];
    bucket.cost += cost;
    bucket.requests += 1;
    bucket.tokens += Number(item.input_tokens ?? 0) + Number(item.output_tokens ?? 0) + cacheTokensOf(item);
    const model = item.model || '未知模型';
    let entry = perModel.get(model);
    if (!entry) {
      entry = { cost: 0, requests: 0, values: keys.map(() => 0) };
      perModel.set(model, entry);
    }
    entry.cost += cost;
    entry.requests += 1;
    entry.values[i] += cost;
  }

  // The five that cost most (then the most requests, then by name) keep
  // their own colour; the rest add up to "其他".
  const ranked = [...perModel.entries()].sort(
    ([a, x], [b, y]) => y.cost - x.cost || y.requests - x.requests || (a < b ? -1 : a > b ? 1 : 0),
  );
  const top = ranked.slice(0, TOP_MODELS);
  const rest = ranked.slice(TOP_MODELS);
  const groups = top.map(([model, entry]) => ({ model, ...entry }));
  if (rest.length > 0) {
    const other = { model: OTHER_MODELS, cost: 0, requests: 0, values: keys.map(() => 0) };
    for (const [, entry] of rest) {
      other.cost += entry.cost;
      other.requests += entry.requests;
      entry.values.forEach((value, i) => (other.values[i] += value));
    }
    groups.push(other);
  }

  const totalCost = buckets.reduce((sum, bucket) => sum + bucket.cost, 0);
  const requests = buckets.reduce((sum, bucket) => sum + bucket.requests, 0);
  return {
    hourly,
    buckets,
    series: groups.map(({ model, values }) => ({ model, values })),
    breakdown: groups.map(({ model, cost, requests: count }) => ({
      model,
      cost,
      share: totalCost > 0 ? (cost / totalCost) * 100 : 0,
      requests: count,
    })),
    totalCost,
    requests,
  };
}

// How many pages the chart reads for a range of `total` lines, and whether
// that leaves lines out.
export function chartPages(total: number, pageSize: number): { pages: number; capped: boolean } {
  const needed = Math.max(1, Math.ceil(Math.max(0, total) / pageSize));
  return { pages: Math.min(needed, CHART_PAGE_LIMIT), capped: needed > CHART_PAGE_LIMIT };
}

// The y axis: as many decimals as the step between its ticks needs (at most
// eight), grouped by thousands, so $0.00002 steps do not all read "$0.0000"
// and $1,750,000 stays readable.
export function axisDecimals(step: number): number {
  const size = Math.abs(step);
  if (!Number.isFinite(size) || size === 0) return 0;
  for (let decimals = 0; decimals < 8; decimals++) {
    const scaled = size * 10 ** decimals;
    const whole = Math.round(scaled);
    if (whole >= 1 && Math.abs(scaled - whole) < 1e-6 * scaled) return decimals;
  }
  return 8;
}

export function axisMoney(value: number, step: number): string {
  const decimals = axisDecimals(step);
  const text = Math.abs(value).toLocaleString('en-US', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  return (value < 0 && Number(text.replace(/,/g, '')) !== 0 ? '-$' : '$') + text;
}
